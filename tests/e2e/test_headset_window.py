"""The headset window: shown under the X display, ended by Escape or by closing it, idle between frames, and
captured by kest-capture."""

import os
import struct
import subprocess
import time
import zlib

import pytest

from conftest import BIN_DIR, PORTS, START_TIMEOUT, port_is_free
from images import decode_png

TITLE = "HMD View"


def find_window(compositor):
    """The id of the compositor's visible "HMD View" window, waiting for it to appear."""
    deadline = time.monotonic() + START_TIMEOUT
    while time.monotonic() < deadline:
        assert compositor.running(), "compositor ended before its window showed"
        found = subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--name", "^%s$" % TITLE],
            capture_output=True,
            text=True,
            timeout=10,
        )
        ids = found.stdout.split()
        if ids:
            return ids[0]
        time.sleep(0.1)
    pytest.fail("no visible window titled %r" % TITLE)


def client_size(window):
    info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True, timeout=10, check=True)
    size = {}
    for line in info.stdout.splitlines():
        name, _, value = line.strip().partition(":")
        if name in ("Width", "Height"):
            size[name] = int(value)
    return size["Width"], size["Height"]


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    # utime and stime are fields 14 and 15 of the whole line, 12 and 13 after the command name.
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def assert_ended_in_order(compositor):
    status = compositor.finish()
    assert status == 0, compositor.stderr
    assert "Done." in compositor.stdout
    for port in PORTS:
        assert port_is_free(port)


@pytest.fixture
def shown(start_compositor):
    """A serving compositor and the id of its headset window."""
    compositor = start_compositor()
    compositor.wait_until_serving()
    return compositor, find_window(compositor)


def test_window_has_the_default_client_area_without_a_headset_monitor(shown):
    compositor, window = shown
    assert client_size(window) == (1280, 720)
    assert compositor.running()


def test_escape_in_the_window_ends_the_process(shown):
    compositor, window = shown
    subprocess.run(["xdotool", "key", "--window", window, "Escape"], capture_output=True, timeout=10)
    assert_ended_in_order(compositor)


def test_closing_the_window_ends_the_process(shown):
    compositor, window = shown
    subprocess.run([os.path.join(BIN_DIR, "kest-close-window"), window], check=True, timeout=10)
    assert_ended_in_order(compositor)


def test_idle_process_waits_for_each_frame(start_compositor):
    """With no clients the loop draws the skybox through the distortion pass; the layer's software rasteriser
    costs CPU per frame, so at a low refresh rate a loop that waits stays far below a core while one that spins
    takes all of it. Two frames a second leave room for a machine busy with other work, which slows the
    rasteriser's threads."""
    compositor = start_compositor(env={"KEST_SIM_REFRESH_HZ": "2"})
    compositor.wait_until_serving()
    find_window(compositor)
    time.sleep(0.5)
    before_cpu, before = cpu_seconds(compositor.pid), time.monotonic()
    time.sleep(2.0)
    used = (cpu_seconds(compositor.pid) - before_cpu) / (time.monotonic() - before)
    assert used < 0.6, "the idle compositor used %.0f%% of a core" % (used * 100)


def png_chunks(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at = 8
    while at < len(data):
        (length,) = struct.unpack(">I", data[at : at + 4])
        kind = data[at + 4 : at + 8]
        yield kind, data[at + 8 : at + 8 + length]
        at += 12 + length


def test_capture_writes_the_window_image(shown, tmp_path):
    compositor, _ = shown
    output = tmp_path / "hmd.png"
    result = subprocess.run(
        [os.path.join(BIN_DIR, "kest-capture"), str(output)], capture_output=True, text=True, timeout=30
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "%s: 1280x720" % output
    # The window may show before its first frame is presented.
    deadline = time.monotonic() + 20
    while not decode_png(output.read_bytes())[2][360].strip(b"\0") and time.monotonic() < deadline:
        time.sleep(0.2)
        subprocess.run([os.path.join(BIN_DIR, "kest-capture"), str(output)], capture_output=True, timeout=30)

    chunks = list(png_chunks(output.read_bytes()))
    header = dict(chunks)[b"IHDR"]
    width, height, depth, colour = struct.unpack(">IIBB", header[:10])
    assert (width, height, depth, colour) == (1280, 720, 8, 2)
    rows = zlib.decompress(b"".join(body for kind, body in chunks if kind == b"IDAT"))
    stride = 1 + width * 3
    assert len(rows) == stride * height
    # Outside the two eye areas the frame is black (the top row lies outside both); the eyes show the skybox.
    _, _, pixels = decode_png(output.read_bytes())
    assert not pixels[0].strip(b"\0")
    assert pixels[height // 2].strip(b"\0")
    assert compositor.running()


def test_window_that_cannot_present_ends_start_up(start_compositor):
    compositor = start_compositor(env={"KEST_SIM_D3D11_FAIL": "CreateDevice"})
    assert_ended_in_order(compositor)
    lines = compositor.stderr.splitlines()
    expected = [
        "Compositor could not find HMD display",
        "Unable to initialize D3D swap chain.",
        'Initialize("HMD View") failed',
        "Fatal error attaching window to HMD",
    ]
    assert [line for line in lines if line in expected] == expected, compositor.stderr
