"""Starting, reaching and stopping the real compositor process."""

import os
import re
import signal
import socket
import subprocess
import time

import pytest
import zmq

BIN_DIR = os.environ.get("KEST_BIN_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build", "bin"))
COMPOSITOR = os.path.join(BIN_DIR, "KestCompositor")


def _sanitized(bin_dir):
    """False only for a build whose CMake cache turned the sanitizers off (scripts/build --release)."""
    try:
        with open(os.path.join(bin_dir, "..", "CMakeCache.txt")) as cache:
            return not any(line.strip() == "KEST_SANITIZE:BOOL=OFF" for line in cache)
    except OSError:
        return True


# Timing bounds are the release build's; the sanitizer build gets looser ones.
SANITIZED = _sanitized(BIN_DIR)

# The simulated direct-mode libraries, which a test links into its compositor's system folder.
SIM_DIR = os.path.join(BIN_DIR, "..", "sim")
NVAPI_LIBRARY = os.path.join(SIM_DIR, "libnvapi64.so")
LIQUIDVR_LIBRARY = os.path.join(SIM_DIR, "libamdlvr64.so")
REQUEST_PORT = 8307
COMMAND_PORT = 8311
PORTS = (REQUEST_PORT, COMMAND_PORT)
CAUTION = "CAUTION: Port in use, please make sure Emulator is not running!\n"
PROMPT = "Please press enter key to try again: "

# Generous: the process runs under AddressSanitizer on a loaded machine, and without a direct-mode display
# start-up spends four seconds looking for one.
START_TIMEOUT = 30.0
EXIT_TIMEOUT = 30.0


def port_is_free(port):
    """True when nothing listens on the port: a listener that sets SO_REUSEADDR, as ZeroMQ does, can bind it."""
    probe = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        probe.bind(("127.0.0.1", port))
        probe.listen(1)
        return True
    except OSError:
        return False
    finally:
        probe.close()


def hold_port(port):
    """A plain listening socket that keeps the compositor from binding the port. SO_REUSEADDR lets it bind over
    connections of earlier tests that are still in TIME_WAIT; a second listener is refused all the same."""
    holder = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    holder.bind(("127.0.0.1", port))
    holder.listen(1)
    return holder


def request(port, frames, timeout_ms=2000):
    """Sends one request of the given frames on a fresh REQ socket; returns the reply frames, or None."""
    context = zmq.Context.instance()
    sock = context.socket(zmq.REQ)
    sock.setsockopt(zmq.LINGER, 0)
    sock.setsockopt(zmq.RCVTIMEO, timeout_ms)
    sock.setsockopt(zmq.SNDTIMEO, timeout_ms)
    try:
        sock.connect("tcp://127.0.0.1:%d" % port)
        sock.send_multipart(frames)
        return sock.recv_multipart()
    except zmq.Again:
        return None
    finally:
        sock.close()


def find_window(compositor, title="HMD View"):
    """The id of the compositor's visible window of that title (the headset window's by default), waiting for it to
    appear."""
    deadline = time.monotonic() + START_TIMEOUT
    while time.monotonic() < deadline:
        assert compositor.running(), "compositor ended before its window showed"
        found = subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--name", "^%s$" % re.sub(r"([][().*+?{}|^$\\])", r"\\\1", title)],
            capture_output=True,
            text=True,
            timeout=10,
        )
        ids = found.stdout.split()
        if ids:
            return ids[0]
        time.sleep(0.1)
    pytest.fail("no visible window titled %r" % title)


class Compositor:
    def __init__(self, programdata, env=None, stdin_data=None, libraries=(), prefix=()):
        """Runs with a system folder of its own holding only `libraries` (none: the extended-mode backend), under
        `prefix` (a command that executes it in its own process, such as taskset)."""
        environment = dict(os.environ)
        environment["PROGRAMDATA"] = str(programdata)
        for name in list(environment):
            if name.startswith(("KEST_SIM_HEADSET", "KEST_SIM_HEAD_", "KEST_SIM_NVAPI_", "KEST_SIM_LVR_")):
                environment.pop(name)
        system = os.path.join(str(programdata), "system-%d" % len(os.listdir(str(programdata))))
        os.makedirs(system)
        for library in libraries:
            os.symlink(os.path.abspath(library), os.path.join(system, os.path.basename(library)))
        environment["KEST_SYSTEM_DIR"] = system
        environment.update(env or {})
        self.stdin_data = stdin_data
        self.process = subprocess.Popen(
            [*prefix, COMPOSITOR],
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            env=environment,
            cwd=str(programdata),
        )
        self.stdout = None
        self.stderr = None

    @property
    def pid(self):
        return self.process.pid

    def running(self):
        return self.process.poll() is None

    def wait_until_serving(self):
        """Waits until both endpoints answer a request."""
        deadline = time.monotonic() + START_TIMEOUT
        pending = list(PORTS)
        while pending and time.monotonic() < deadline:
            assert self.running(), "compositor ended during start-up"
            if request(pending[0], [b"\xff\xff\xff"], timeout_ms=200) is not None:
                pending.pop(0)
        assert not pending, "endpoints %s never answered" % pending

    def signal(self, number):
        os.kill(self.pid, number)

    def finish(self, timeout=EXIT_TIMEOUT):
        """Feeds standard input (then closes it) and waits for the end; returns the exit status."""
        out, err = self.process.communicate(self.stdin_data, timeout=timeout)
        self.stdout = out.decode("utf-8", "replace")
        self.stderr = err.decode("utf-8", "replace")
        return self.process.returncode

    def kill(self):
        if self.running():
            self.process.kill()
            self.process.communicate()


@pytest.fixture
def start_compositor(tmp_path):
    """Starts compositors for one test; any still running at its end are stopped by process id."""
    started = []

    def start(env=None, stdin_data=None, libraries=(), prefix=()):
        compositor = Compositor(tmp_path, env, stdin_data, libraries, prefix)
        started.append(compositor)
        return compositor

    yield start
    for compositor in started:
        if compositor.running():
            os.kill(compositor.pid, signal.SIGKILL)
        compositor.kill()


@pytest.fixture
def scene(start_compositor, tmp_path):
    """A compositor that logs its turns, with an honest client beside it (shm.Scene)."""
    import shm

    scene = shm.Scene(start_compositor, tmp_path)
    try:
        yield scene
    finally:
        scene.close()
