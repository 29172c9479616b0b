"""Finding the headset monitor by the name in its EDID: the Xvfb screen (1920 x 1080) gets a fixture EDID, and
the headset window must then cover it."""

import os
import subprocess

import pytest

from conftest import BIN_DIR
from test_headset_window import assert_ended_in_order, find_window

EDID_TOOL = os.path.join(BIN_DIR, "kest-edid")


@pytest.fixture
def attach_edid():
    def attach(*arguments):
        subprocess.run([EDID_TOOL, *arguments], check=True, timeout=10)

    yield attach
    subprocess.run([EDID_TOOL, "--delete"], check=True, timeout=10)


def geometry(window):
    info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True, timeout=10, check=True)
    values = {}
    for line in info.stdout.splitlines():
        name, _, value = line.strip().partition(":")
        values[name] = value.strip()
    return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]), int(values["Width"]),
            int(values["Height"]))


@pytest.mark.parametrize("monitor_name", ["KEST VR", "Toshiba-UH2D"])
def test_the_named_monitor_is_found_and_covered(start_compositor, attach_edid, monitor_name):
    attach_edid("--name", monitor_name, "--slot", "90")
    compositor = start_compositor()
    compositor.wait_until_serving()
    assert geometry(find_window(compositor)) == (0, 0, 1920, 1080)
    compositor.signal(15)
    assert_ended_in_order(compositor)
    # The misses before the third name print nothing; the find prints the one monitor, marked.
    assert compositor.stdout.count("DisplayDevice: ") == 1
    assert "DisplayDevice: \\\\.\\DISPLAY1 <-- This one!\n" in compositor.stdout
    assert "Compositor found HMD display" in compositor.stdout
    assert "could not find HMD display" not in compositor.stderr


def test_another_monitor_name_leaves_the_window_at_its_default_size(start_compositor, attach_edid):
    attach_edid("--name", "Office 24")
    compositor = start_compositor()
    compositor.wait_until_serving()
    assert geometry(find_window(compositor))[2:] == (1280, 720)
    compositor.signal(15)
    assert_ended_in_order(compositor)
    assert "DisplayDevice: " not in compositor.stdout
    assert "Compositor could not find HMD display" in compositor.stderr
