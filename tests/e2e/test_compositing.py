"""What the headset shows, read with kest-capture: the skybox with no client, a client's colour faded in at both
eye centres, the skybox again when its frames stop, and the render loop going on past clients that die at a bad
moment."""

import os
import signal
import subprocess
import time

import pytest

import rpc
from conftest import BIN_DIR, REQUEST_PORT, request
from images import capture, close, eye_centres

CLIENT = os.path.join(BIN_DIR, "kest-test-client")
SHM = "/dev/shm"
# The skybox at the horizon, which the eye centres look at when the head is level.
HORIZON = (173, 203, 239)
ORANGE = (255, 128, 0)


def guid(tag):
    return "e2e-%d-%s" % (os.getpid(), tag)


def shm_names(prefix):
    return sorted(name for name in os.listdir(SHM) if name.startswith(prefix))


class Client:
    def __init__(self, *arguments):
        self.process = subprocess.Popen(
            [CLIENT, *arguments], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True
        )

    def wait_for_line(self, text, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            line = self.process.stdout.readline()
            if line.strip().startswith(text):
                return line.strip()
            if not line and self.process.poll() is not None:
                break
        pytest.fail("no %r from the client; stderr: %s" % (text, self.process.stderr.read()))

    def stop(self, number=signal.SIGTERM):
        self.process.send_signal(number)
        return self.process.wait(timeout=30)

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


@pytest.fixture
def clients():
    started = []

    def start(*arguments):
        client = Client(*arguments)
        started.append(client)
        return client

    yield start
    for client in started:
        client.kill()


@pytest.fixture
def compositor(start_compositor):
    process = start_compositor()
    process.wait_until_serving()
    return process


def wait_for_centres(tmp_path, expected, timeout=20):
    """Captures until both eye centres show the colour; returns what they last showed."""
    deadline = time.monotonic() + timeout
    while True:
        centres = eye_centres(capture(tmp_path / "hmd.png"))
        if all(close(c, expected) for c in centres) or time.monotonic() > deadline:
            return centres
        time.sleep(0.2)


def test_client_colour_fades_in_and_back_to_the_skybox(compositor, clients, tmp_path):
    assert all(close(c, HORIZON) for c in wait_for_centres(tmp_path, HORIZON)), "the skybox with no client"

    name = guid("orange")
    client = clients("--guid", name, "--color", "FF8000", "--frames", "400")
    assert client.wait_for_line("registered") == "registered " + name
    assert all(close(c, ORANGE) for c in wait_for_centres(tmp_path, ORANGE)), "the client's colour, faded in"

    # Its frames stop (the heartbeat goes on): the content fades out to the skybox, and the client stays.
    assert all(close(c, HORIZON) for c in wait_for_centres(tmp_path, HORIZON, timeout=30))
    assert shm_names(name) != []
    assert client.stop() == 0
    deadline = time.monotonic() + 10
    while shm_names(name) and time.monotonic() < deadline:
        time.sleep(0.1)
    assert shm_names(name) == [], "dropped with its names once its heartbeats stopped"


@pytest.mark.parametrize("version", [4, 7])
def test_both_protocol_generations_show_their_frames(compositor, clients, tmp_path, version):
    client = clients("--version", str(version), "--color", "FF8000")
    client.wait_for_line("registered")
    assert all(close(c, ORANGE) for c in wait_for_centres(tmp_path, ORANGE))


def test_overlay_is_drawn_over_the_base_client(compositor, clients, tmp_path):
    clients("--color", "FF8000").wait_for_line("registered")
    clients("--type", "overlay-screen", "--color", "00FF00").wait_for_line("registered")
    assert all(close(c, (0, 255, 0)) for c in wait_for_centres(tmp_path, (0, 255, 0)))


def test_refused_client_exits_with_status_two(compositor, clients):
    first = clients("--version", "3")
    first.wait_for_line("registered")
    second = clients("--version", "6")
    assert second.process.wait(timeout=30) == 2
    assert "refused" in second.process.stderr.read()


def registration_seconds(tag):
    start = time.monotonic()
    reply = request(REQUEST_PORT, [rpc.client_request(rpc.NEW_CLIENT, guid(tag), 7)], timeout_ms=10000)
    assert reply == [rpc.accepted(guid(tag))]
    return time.monotonic() - start


@pytest.mark.parametrize("hold", ["key", "lock"])
def test_a_client_killed_holding_its_key_or_lock_stalls_nothing(compositor, clients, tmp_path, hold):
    """A registration waits for the render loop's current turn, so it times the turns."""
    name = guid("dying-" + hold)
    dying = clients("--guid", name, "--hang", hold)
    dying.wait_for_line("hanging")
    dying.process.send_signal(signal.SIGKILL)
    dying.process.wait()

    # While the dead client is still registered and current, its frame stays pending every turn.
    slowest = max(registration_seconds("probe-%s-%d" % (hold, i)) for i in range(5))
    assert slowest < 2.0, "a turn took %.2f s" % slowest

    deadline = time.monotonic() + 10
    while shm_names(name) and time.monotonic() < deadline:
        time.sleep(0.1)
    assert shm_names(name) == []
    assert compositor.running()
    compositor.signal(signal.SIGTERM)
    assert compositor.finish() == 0
    assert "REPORT: dropping stale client: %s\n" % name in compositor.stdout
