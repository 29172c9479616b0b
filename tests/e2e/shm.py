"""A client's shared memory as a hostile client reaches it, and a compositor with an honest client beside it
that the tests watch while they attack.

Objects are only ever read and written through file descriptors, never mapped: an object cut short under a
mapping would end the test process itself."""

import collections
import os
import signal
import struct
import subprocess
import threading
import time
import uuid

import pytest
import zmq

import rpc
from conftest import BIN_DIR, REQUEST_PORT, request

SHM = "/dev/shm"
CLIENT = os.path.join(BIN_DIR, "kest-test-client")

RECORD = "_shm"
DISTORTION = "_dist_shm"
TEXTURES = ("_left0", "_left1", "_right0", "_right1")
SUFFIXES = (RECORD, DISTORTION) + TEXTURES

# A shared texture's header, little-endian.
MAGIC = 0x5853454B
WIDTH, HEIGHT, ROW_PITCH, PIXEL_BYTES = 8, 12, 28, 32
HOLDER, RELEASES, KEY, CONTENT_SERIAL = 40, 44, 48, 56
PIXELS = 4096

# The frame record of protocol 4 and later: each eye block follows its spin lock's word and starts with its
# texture index.
LEFT_LOCK, RIGHT_LOCK = 8, 96
LEFT_EYE, RIGHT_EYE = 16, 104
FRAME_NUMBER = 8  # within an eye block
LEFT_NEW_FRAME = 184  # the right eye's flag follows

HEARTBEAT_ACCEPTED = b"\x08\x01\x10\x01"
HEARTBEAT_UNKNOWN = b"\x08\x01\x10\x00\x20\x02"
HANDOFF_ACCEPTED = b"\x08\x05\x10\x01"

# Normal shutdown takes about a second under the sanitizers; one that waits on something a client forged
# never ends.
STOP_TIMEOUT = 15.0
# A compositor that takes frames at all takes one within a turn or two.
FRAME_TIMEOUT = 10.0
HEARTBEAT_PERIOD = 0.25
# Clients paint slowly, so that the compositor's clearing of their new-frame flag is long enough to be seen.
CLIENT_ENV = {"KEST_SIM_REFRESH_HZ": "10"}


def new_guid(role):
    return "%s-%s" % (role, uuid.uuid4().hex)


def path(name):
    return os.path.join(SHM, name)


def objects(guid):
    """The suffixes of the client's names that exist."""
    return [suffix for suffix in SUFFIXES if os.path.lexists(path(guid + suffix))]


def remove_objects(guid):
    for suffix in objects(guid):
        try:
            os.unlink(path(guid + suffix))
        except FileNotFoundError:
            pass


def poke(name, offset, data):
    fd = os.open(path(name), os.O_RDWR | os.O_NOFOLLOW)
    try:
        os.pwrite(fd, data, offset)
    finally:
        os.close(fd)


def peek(name, offset, size):
    fd = os.open(path(name), os.O_RDONLY | os.O_NOFOLLOW)
    try:
        return os.pread(fd, size, offset)
    finally:
        os.close(fd)


def u32(value):
    return struct.pack("<I", value)


def now_ns():
    """The compositor's steady clock."""
    return time.clock_gettime_ns(time.CLOCK_MONOTONIC)


def wait_until(predicate, timeout):
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


def frames_taken(guid, count, timeout=FRAME_TIMEOUT):
    """Counts, up to `count`, the frames of a painting client that the compositor takes: the client sets its
    record's new-frame flag with each frame and the compositor clears it when it takes one."""
    fd = os.open(path(guid + RECORD), os.O_RDONLY | os.O_NOFOLLOW)
    taken, pending = 0, False
    deadline = time.monotonic() + timeout
    try:
        while taken < count and time.monotonic() < deadline:
            flag = os.pread(fd, 1, LEFT_NEW_FRAME)
            if flag == b"\x01":
                pending = True
            elif flag == b"\x00" and pending:
                taken, pending = taken + 1, False
            time.sleep(0.002)
    finally:
        os.close(fd)
    return taken


def ask(data, timeout_ms=5000):
    """One request on the client endpoint; its one reply frame, or None."""
    reply = request(REQUEST_PORT, [data], timeout_ms)
    return None if reply is None else reply[0]


class Link:
    """One thread's REQ socket to the client endpoint; made again after a request goes unanswered, since a REQ
    socket that missed its reply can send no more."""

    def __init__(self, timeout_ms=5000):
        self.timeout_ms = timeout_ms
        self.sock = None

    def ask(self, data):
        if self.sock is None:
            self.sock = zmq.Context.instance().socket(zmq.REQ)
            self.sock.setsockopt(zmq.LINGER, 0)
            self.sock.setsockopt(zmq.RCVTIMEO, self.timeout_ms)
            self.sock.setsockopt(zmq.SNDTIMEO, self.timeout_ms)
            self.sock.connect("tcp://127.0.0.1:%d" % REQUEST_PORT)
        try:
            self.sock.send(data)
            return self.sock.recv()
        except zmq.Again:
            self.close()
            return None

    def close(self):
        if self.sock is not None:
            self.sock.close()
            self.sock = None


class Hostile:
    """A client played by the test: it speaks the protocol by hand and does to its objects whatever a test
    tells it to."""

    def __init__(self, guid, version=7, client_type=rpc.OVERLAY_WORLD):
        self.guid, self.version, self.client_type = guid, version, client_type
        self.link = Link()
        self._stop = threading.Event()
        self._beating = None

    def name(self, suffix):
        return self.guid + suffix

    def register(self):
        return self.link.ask(rpc.client_request(rpc.NEW_CLIENT, self.guid, self.version, self.client_type))

    def heartbeat(self):
        return self.link.ask(rpc.client_request(rpc.HEARTBEAT, self.guid))

    def announce(self):
        return self.link.ask(rpc.client_request(rpc.FRAME_HANDOFF, self.guid))

    def offer_frame(self):
        """Sets the new-frame flag and announces the frame; frame_gone() tells when the compositor took it."""
        poke(self.name(RECORD), LEFT_NEW_FRAME, b"\x01")
        if self.version >= 5:
            assert self.announce() == HANDOFF_ACCEPTED

    def frame_gone(self):
        return peek(self.name(RECORD), LEFT_NEW_FRAME, 1) == b"\x00"

    def lock_record(self, word=1):
        """Sets both eye blocks' lock words of its record, as a client that never lets go of them."""
        for lock in (LEFT_LOCK, RIGHT_LOCK):
            poke(self.name(RECORD), lock, u32(word))

    def forge(self, offset, data, textures=TEXTURES):
        for texture in textures:
            poke(self.name(texture), offset, data)

    def hold(self, holder, textures=TEXTURES):
        """Forges the holder word until it sticks: an acquisition of the compositor's that was under way gives
        the mutex back over the first forgery."""
        for _ in range(20):
            self.forge(HOLDER, u32(holder), textures)
            time.sleep(0.2)
            if all(peek(self.name(texture), HOLDER, 4) == u32(holder) for texture in textures):
                return
        raise AssertionError("the holder word %#x never stuck" % holder)

    def start_beating(self, announce_every=0.05, announcing=True):
        """Heartbeats, and frame announcements from protocol 5 on while .announcing is set, from a thread of their
        own until stop()."""
        self.announcing = announcing

        def beat():
            link = Link()
            next_heartbeat = 0.0
            while not self._stop.is_set():
                if time.monotonic() >= next_heartbeat:
                    link.ask(rpc.client_request(rpc.HEARTBEAT, self.guid))
                    next_heartbeat = time.monotonic() + HEARTBEAT_PERIOD
                if self.version >= 5 and self.announcing:
                    link.ask(rpc.client_request(rpc.FRAME_HANDOFF, self.guid))
                self._stop.wait(announce_every)
            link.close()

        self._beating = threading.Thread(target=beat, daemon=True)
        self._beating.start()

    def stop(self):
        self._stop.set()
        if self._beating is not None:
            self._beating.join(timeout=30)
        self.link.close()


class RecordRacer:
    """A process that races the compositor for a record it is creating: from a thread of its own, it opens the
    record as soon as its name appears and sets both lock words."""

    def __init__(self, guid, timeout=10.0):
        self.target = path(guid + RECORD)
        self.locked_at = None  # time.monotonic() once the words are set
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._race, args=(timeout,), daemon=True)
        self._thread.start()

    def _race(self, timeout):
        deadline = time.monotonic() + timeout
        while not self._stop.is_set() and time.monotonic() < deadline:
            try:
                fd = os.open(self.target, os.O_RDWR | os.O_NOFOLLOW)
            except FileNotFoundError:
                continue
            try:
                for lock in (LEFT_LOCK, RIGHT_LOCK):
                    os.pwrite(fd, u32(1), lock)
                self.locked_at = time.monotonic()
            finally:
                os.close(fd)
            return

    def join(self):
        self._stop.set()
        self._thread.join(timeout=30)


class PaintingClient:
    """A kest-test-client process."""

    def __init__(self, guid, *arguments):
        self.guid = guid
        self.process = subprocess.Popen(
            [CLIENT, "--guid", guid, *arguments],
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            text=True,
            env=dict(os.environ, **CLIENT_ENV),
        )
        self.stderr = ""

    def wait_registered(self):
        line = self.process.stdout.readline()  # the client gives up by itself after 5 s without a reply
        if line.strip() != "registered " + self.guid:
            self.kill()
            pytest.fail("client %s did not register: %r %s" % (self.guid, line, self.process.stderr.read()))

    def running(self):
        return self.process.poll() is None

    def stop(self):
        """Ends it with SIGTERM; its status, with what it wrote on standard error kept in .stderr."""
        self.process.send_signal(signal.SIGTERM)
        try:
            _, self.stderr = self.process.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            self.kill()
        return self.process.returncode

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.communicate()


class Output:
    """Reads a compositor's standard output and error as they come: a full pipe would hold its logging up."""

    def __init__(self, compositor):
        self.compositor = compositor
        self.chunks = {"out": [], "err": []}
        self.threads = [
            threading.Thread(target=self._read, args=(compositor.process.stdout, self.chunks["out"]), daemon=True),
            threading.Thread(target=self._read, args=(compositor.process.stderr, self.chunks["err"]), daemon=True),
        ]
        for thread in self.threads:
            thread.start()

    @staticmethod
    def _read(stream, chunks):
        while True:
            chunk = stream.read1(65536)
            if not chunk:
                return
            chunks.append(chunk)

    def text(self, which):
        return b"".join(self.chunks[which]).decode("utf-8", "replace")

    def alive(self):
        if self.compositor.running():
            return
        for thread in self.threads:
            thread.join(timeout=5)
        pytest.fail(
            "the compositor ended with status %s; the end of its standard error:\n%s"
            % (self.compositor.process.returncode, self.text("err")[-6000:])
        )

    def stop(self, timeout=STOP_TIMEOUT):
        """SIGTERM, and the exit status once the process has ended within the timeout."""
        self.alive()
        self.compositor.signal(signal.SIGTERM)
        try:
            status = self.compositor.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            pytest.fail("the compositor did not end within %.0f s of SIGTERM" % timeout)
        for thread in self.threads:
            thread.join(timeout=5)
        self.compositor.stdout, self.compositor.stderr = self.text("out"), self.text("err")
        return status


# Per frame the compositor showed: the steady clock when it was shown, the ns the turn took, and the ns of
# processor time the render thread spent in them, which no other program's load lengthens.
Turn = collections.namedtuple("Turn", "shown length cpu")


def read_turns(turn_log):
    with open(turn_log) as log:
        return [Turn(*(int(field) for field in line.split())) for line in log if line.strip()]


def slowest_turn(turns, start_ns, end_ns):
    """The longest turn that ended inside [start_ns, end_ns]; fails when none did, which a frozen loop shows."""
    inside = [turn.length for turn in turns if start_ns <= turn.shown <= end_ns]
    assert inside, "no frame was shown between %d and %d" % (start_ns, end_ns)
    return max(inside)


class Scene:
    """A compositor that records its turns, with an honest client that paints and beats beside whatever the
    test does; every GUID it hands out is cleaned up after it."""

    def __init__(self, start_compositor, tmp_path, *honest_arguments, env=None, prefix=()):
        self.turn_log = str(tmp_path / "turns.log")
        self.guids = []
        self.clients = []
        self.compositor = start_compositor(env=dict(env or {}, KEST_TURN_LOG=self.turn_log), prefix=prefix)
        try:
            self.output = Output(self.compositor)
            self.compositor.wait_until_serving()
            self.honest = self.client("honest", "--color", "FF8000", *honest_arguments)
        except BaseException:
            self.close()
            raise

    def guid(self, role):
        guid = new_guid(role)
        self.guids.append(guid)
        return guid

    def client(self, role, *arguments):
        client = PaintingClient(self.guid(role), *arguments)
        self.clients.append(client)
        client.wait_registered()
        return client

    def hostile(self, version=7, client_type=rpc.OVERLAY_WORLD):
        hostile = Hostile(self.guid("hostile"), version, client_type)
        self.clients.append(hostile)
        return hostile

    def alive(self):
        self.output.alive()

    def assert_serving(self):
        """The compositor runs, answers for the honest client and takes its frames."""
        self.alive()
        assert self.honest.running(), "the honest client ended: %s" % self.honest.process.stderr.read()
        reply = ask(rpc.client_request(rpc.HEARTBEAT, self.honest.guid))
        assert reply == HEARTBEAT_ACCEPTED, "the honest client's heartbeat got %r" % reply
        taken = frames_taken(self.honest.guid, 3)
        self.alive()
        assert taken == 3, "the honest client's frames are no longer taken"

    def stop(self):
        """Stops the honest client (it must never have been told it is unknown), then the compositor; its
        exit status."""
        self.alive()
        assert self.honest.stop() == 0
        assert "no longer knows" not in self.honest.stderr, self.honest.stderr
        return self.output.stop()

    def close(self):
        for client in self.clients:
            if isinstance(client, Hostile):
                client.stop()
            else:
                client.kill()
        if self.compositor.running():
            os.kill(self.compositor.pid, signal.SIGKILL)
            self.compositor.process.wait()
        for guid in self.guids:
            remove_objects(guid)
