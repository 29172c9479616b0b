"""The X server going away under a running compositor ends it as closing its window does."""

import os
import signal
import subprocess
import time

import pytest

from conftest import LIQUIDVR_LIBRARY, NVAPI_LIBRARY, PORTS, START_TIMEOUT, port_is_free


def start_xvfb():
    """An X server of this test's own, since the test kills it; returns (process, display)."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x720x24", "-nolisten", "tcp"],
        pass_fds=(write_end,),
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
    )
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + START_TIMEOUT
    while not number.endswith(b"\n") and time.monotonic() < deadline:
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    if not number.strip():
        server.kill()
        pytest.fail("Xvfb did not start")
    return server, ":" + number.decode().strip()


def kill_x_server_under_compositor(start_compositor, how, libraries=()):
    """Starts a compositor on an X server of its own, kills the server after some frames; returns the compositor
    and its exit status."""
    server, display = start_xvfb()
    try:
        compositor = start_compositor(env={"DISPLAY": display}, libraries=libraries)
        compositor.wait_until_serving()
        # Some frames go by first, so the loss meets the render loop in its stride.
        time.sleep(0.5)
        server.send_signal(how)
        server.wait(timeout=10)
        status = compositor.finish()
    finally:
        if server.poll() is None:
            server.kill()
            server.wait()
    return compositor, status


def assert_ended_in_order(compositor, status):
    assert status == 0, compositor.stderr
    assert "Done." in compositor.stdout
    for port in PORTS:
        assert port_is_free(port)


@pytest.mark.parametrize("how", [signal.SIGKILL, signal.SIGTERM])
def test_x_server_gone_ends_the_process_in_order(start_compositor, how):
    assert_ended_in_order(*kill_x_server_under_compositor(start_compositor, how))


# A direct-mode display shows its image in a window on an X connection of its own; losing it loses the display.
@pytest.mark.parametrize(
    "library, topology_notice",
    [(NVAPI_LIBRARY, False), (LIQUIDVR_LIBRARY, True)],
    ids=["nvidia", "liquidvr"],
)
def test_x_server_gone_under_a_direct_mode_display_ends_the_process_in_order(
    start_compositor, library, topology_notice
):
    compositor, status = kill_x_server_under_compositor(start_compositor, signal.SIGKILL, [library])
    assert_ended_in_order(compositor, status)
    assert ("Display topology has changed!! D8" in compositor.stdout) == topology_notice
