"""The calibration scene on the headset: either command shows the grey field with the green target in both
eyes, a second start while it shows is only warned about, and the content that was there returns once the
simulated headset has finished (about three seconds after the start)."""

import time

import rpc
from conftest import COMMAND_PORT, REQUEST_PORT, request
from images import capture, close, eye_centres
from test_compositing import ORANGE, clients, compositor, guid, wait_for_centres  # noqa: F401 (fixtures)

GREY = (76, 76, 76)


def is_green(colour):
    r, g, b = colour
    return g > 200 and r < 80 and b < 80


def calibration_shown(pixel):
    """Both eyes grey away from the centre, with green pixels near it (the target moves about the centre)."""
    width, height = pixel.size
    for left in (0, width // 2):
        centre_x, centre_y = left + width // 4, height // 2
        if not close(pixel(centre_x - width // 10, centre_y), GREY, tolerance=6):
            return False
        if not any(
            is_green(pixel(x, y))
            for x in range(centre_x - width // 8, centre_x + width // 8, 3)
            for y in range(centre_y - height // 4, centre_y + height // 4, 3)
        ):
            return False
    return True


def wait_for_calibration(tmp_path, timeout=20):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if calibration_shown(capture(tmp_path / "hmd.png")):
            return True
        time.sleep(0.1)
    return False


def test_calibration_shows_and_hands_back_to_the_content(compositor, clients, tmp_path):
    client = clients("--guid", guid("calibrated"), "--color", "FF8000")
    client.wait_for_line("registered")
    assert all(close(c, ORANGE) for c in wait_for_centres(tmp_path, ORANGE))

    assert request(COMMAND_PORT, [rpc.command(rpc.DO_CALIBRATION)]) == [b"\x08\x01"]
    assert wait_for_calibration(tmp_path), "grey field with the green target in both eyes"
    # A start while calibrating is answered, warned about, and starts nothing more.
    assert request(REQUEST_PORT, [rpc.client_request(rpc.START_CALIBRATION)]) == [b"\x10\x01"]
    assert all(close(c, ORANGE) for c in wait_for_centres(tmp_path, ORANGE, timeout=30)), "content returns"

    # Once ended, the request endpoint's start shows the scene again.
    assert request(REQUEST_PORT, [rpc.client_request(rpc.START_CALIBRATION)]) == [b"\x10\x01"]
    assert wait_for_calibration(tmp_path)
    assert all(close(c, ORANGE) for c in wait_for_centres(tmp_path, ORANGE, timeout=30))

    compositor.signal(15)
    assert compositor.finish() == 0
    assert compositor.stderr.count("WARNING: already calibrating...\n") == 1
    assert compositor.stdout.count("REPORT: start calibration message received\n") == 2
