"""Backend selection at start-up: five attempts at direct mode without a vendor library, the simulated NVIDIA or
LiquidVR library taking the headset display over, NVIDIA preferred, and the display given back at the end."""

import mmap
import os
import signal
import time

import rpc
from conftest import LIQUIDVR_LIBRARY, NVAPI_LIBRARY, PORTS, REQUEST_PORT, find_window, port_is_free, request
from images import capture, close

TITLE = "KEST VR (direct mode)"
# The skybox at the horizon, which the eye centres look at when the head is level.
HORIZON = (173, 203, 239)
FRAME_SYNC = 186  # the frame-sync byte of a version 5 and later frame record

ATTEMPT_LINES = [
    "[RNDR] Acquiring rendering backend...",
    "[RNDR] Nvidia not found",
    "[RNDR] AMD not foud.",
    "[RNDR] No requested display modes found; defaulting to extended-mode backend",
]
RETRY = "Failed to find direct-mode backend, retrying in 1s."
GIVING_UP = "Failed to find direct-mode backend, giving up."
FOUND = "[RNDR]     Found requested display mode: Direct Mode Enabled"


def lines(text):
    return text.splitlines()


def trace_events(path):
    """The trace's lines without their times."""
    if not os.path.exists(path):
        return []
    with open(path) as trace:
        return [line.split(" ", 1)[1].rstrip("\n") for line in trace if " " in line]


def stop(compositor):
    compositor.signal(signal.SIGTERM)
    status = compositor.finish()
    assert status == 0, compositor.stderr
    assert compositor.stdout.endswith("Done.")
    for port in PORTS:
        assert port_is_free(port)


def test_without_a_library_five_attempts_then_extended_mode(start_compositor):
    compositor = start_compositor()
    compositor.wait_until_serving()
    stop(compositor)

    out = lines(compositor.stdout)
    err = lines(compositor.stderr)
    selection = [line for line in out if line.startswith("[RNDR]")]
    assert selection == ATTEMPT_LINES * 5
    assert err.count("Unable to load amdlvr64.dll: 126") == 5
    assert [line for line in err if line.startswith("Failed to find")] == [RETRY] * 4 + [GIVING_UP]
    assert "Compositor could not find HMD display" in err  # extended mode, no EDID attached


def run_direct(start_compositor, tmp_path, libraries, during=None):
    """Starts with the given libraries, lets it run a moment (calling `during`), stops it; returns the compositor
    and the traces."""
    traces = {"nvapi": str(tmp_path / "nvapi.trace"), "lvr": str(tmp_path / "lvr.trace")}
    compositor = start_compositor(
        env={"KEST_SIM_NVAPI_TRACE": traces["nvapi"], "KEST_SIM_LVR_TRACE": traces["lvr"]}, libraries=libraries
    )
    compositor.wait_until_serving()
    find_window(compositor, TITLE)
    time.sleep(1.0)
    if during:
        during()
    stop(compositor)
    return compositor, {name: trace_events(path) for name, path in traces.items()}


def assert_direct_start(compositor):
    assert FOUND in lines(compositor.stdout)
    assert "Failed to find direct-mode backend" not in compositor.stderr
    assert "Compositor found HMD display" in lines(compositor.stdout)


def shows_the_skybox_and_pulses_frame_sync(tmp_path):
    """The display shows the skybox at the centres of its top and bottom halves (eyes top and bottom), and the
    vsync thread sets the frame-sync byte of a version 7 client again after the client cleared it."""
    pixel = capture(tmp_path / "direct.png", TITLE)
    width, height = pixel.size
    assert close(pixel(width // 2, height // 4), HORIZON), pixel(width // 2, height // 4)
    assert close(pixel(width // 2, 3 * height // 4), HORIZON), pixel(width // 2, 3 * height // 4)

    client = "e2e-%d-direct" % os.getpid()
    assert request(REQUEST_PORT, [rpc.client_request(rpc.NEW_CLIENT, client, 7)]) == [rpc.accepted(client)]
    with open(os.path.join("/dev/shm", client + "_shm"), "r+b") as record_file:
        record = mmap.mmap(record_file.fileno(), 0)
        try:
            for _ in range(3):
                record[FRAME_SYNC] = 0
                deadline = time.monotonic() + 1.0
                while record[FRAME_SYNC] == 0 and time.monotonic() < deadline:
                    time.sleep(0.002)
                assert record[FRAME_SYNC] == 1, "set again by the next vertical blank"
        finally:
            record.close()


def test_liquidvr_takes_the_display_and_gives_it_back(start_compositor, tmp_path):
    compositor, traces = run_direct(
        start_compositor, tmp_path, [LIQUIDVR_LIBRARY], lambda: shows_the_skybox_and_pulses_frame_sync(tmp_path)
    )
    assert_direct_start(compositor)
    assert "[RNDR] AMD API found" in lines(compositor.stdout)
    assert "KEST VR <-- [[ This one ]]" in lines(compositor.stdout)
    events = traces["lvr"]
    # Presents go to the two surfaces in turn, each shown by a vertical blank before the next is drawn.
    presents = [event for event in events if event.startswith("present 0 ")]
    assert len(presents) > 10
    assert presents[:6] == ["present 0 1 1", "present 0 2 1"] * 3
    vblanks = events.count("vblank 0")
    assert len(presents) <= vblanks + 2, "paced by the display"
    # Shut down in order: the display closes after its last vsync-event call, and nothing follows.
    calls = [event for event in events if event.startswith("call ")]
    assert calls[-2:] == ["call PrepareForClose 0", "call CloseDevice 0"]


def test_nvidia_takes_the_display_and_gives_it_back(start_compositor, tmp_path):
    compositor, traces = run_direct(start_compositor, tmp_path, [NVAPI_LIBRARY])
    assert_direct_start(compositor)
    assert "[RNDR] Nvidia API found" in lines(compositor.stdout)
    events = traces["nvapi"]
    assert any(event.startswith("present 0 ") for event in events)
    assert "call ReleaseDirectModeDisplay 0" in events


def test_with_both_libraries_nvidia_wins_and_liquidvr_is_never_loaded(start_compositor, tmp_path):
    compositor, traces = run_direct(start_compositor, tmp_path, [NVAPI_LIBRARY, LIQUIDVR_LIBRARY])
    assert_direct_start(compositor)
    assert "[RNDR] AMD" not in compositor.stdout
    assert traces["lvr"] == []
    assert any(event.startswith("present 0 ") for event in traces["nvapi"])
