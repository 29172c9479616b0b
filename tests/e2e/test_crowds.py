"""The compositor serves a crowd of clients: registrations do not starve heartbeats, clients that keep their
keys or their records' locks do not cost every turn, at most 32 clients are registered at once, silent clients
are dropped on time, and a layer shows nothing before its client's first frame."""

import os
import signal
import statistics
import threading
import time

import pytest
import zmq

import rpc
import shm
from conftest import REQUEST_PORT, SANITIZED, request
from images import capture, close, eye_centres
from test_compositing import ORANGE, Client, guid, shm_names, wait_for_centres

OVERLAY_SCREEN = 0x20000
HEARTBEAT_FAILED = b"\x08\x01\x10\x00"  # messageType HEARTBEAT, wasSuccessful false (then the detail)
REFUSED = b"\x08\x00\x10\x00\x20\x01"  # NEW_CLIENT, wasSuccessful false, SERVICE_ALREADY_IN_USE


class Drained:
    """A compositor whose output is read as it comes, so that a crowd's log lines never block it."""

    def __init__(self, compositor):
        self.compositor = compositor
        self.out = []
        self.err = []
        self.readers = [
            threading.Thread(target=self._read, args=(compositor.process.stdout, self.out), daemon=True),
            threading.Thread(target=self._read, args=(compositor.process.stderr, self.err), daemon=True),
        ]
        for reader in self.readers:
            reader.start()

    @staticmethod
    def _read(stream, into):
        for line in iter(stream.readline, b""):
            into.append(line.decode("utf-8", "replace"))

    def finish(self):
        self.compositor.signal(signal.SIGTERM)
        status = self.compositor.process.wait(timeout=60)
        for reader in self.readers:
            reader.join(timeout=10)
        return status

    def text(self):
        return "".join(self.out) + "".join(self.err)


def start_drained(start_compositor, env=None):
    compositor = start_compositor(env=env)
    compositor.wait_until_serving()
    return Drained(compositor)


class Peer:
    """One REQ socket of its own, as a client process would have."""

    def __init__(self):
        self.socket = zmq.Context.instance().socket(zmq.REQ)
        self.socket.setsockopt(zmq.LINGER, 0)
        self.socket.setsockopt(zmq.RCVTIMEO, 10000)
        self.socket.connect("tcp://127.0.0.1:%d" % REQUEST_PORT)

    def ask(self, payload):
        self.socket.send(payload)
        return self.socket.recv()

    def close(self):
        self.socket.close()


def register(name, client_type=None):
    return request(REQUEST_PORT, [rpc.client_request(rpc.NEW_CLIENT, name, 7, client_type)], timeout_ms=10000)


def heartbeat(name):
    return request(REQUEST_PORT, [rpc.client_request(rpc.HEARTBEAT, name)], timeout_ms=10000)


# Sixteen peers register without pause beside one honest client that beats every 0.25 s: its heartbeats must be
# answered within the 1.5 s after which a client is dropped, however long a registration takes on this machine
# (in the sanitizer build beside other work, 25 to 50 ms when it makes a client, so that a heartbeat served in
# turn, behind one registration per peer, waited 0.8 s and at times past 1.5 s). So the endpoint answers a
# heartbeat before the registrations waiting beside it; what the test bounds is how many registrations that
# made a client were answered while a heartbeat waited, which is the endpoint's choice and not this machine's
# speed: the one in progress when the heartbeat came, and now and then one more whose reply a stormer took in
# late. Served in turn, a heartbeat that comes while the clients are made anew lets one pass per stormer.
STORMERS = 16


def test_heartbeats_go_through_a_registration_storm(start_compositor):
    drained = start_drained(start_compositor)
    honest = guid("honest")
    assert register(honest) == [rpc.accepted(honest)]
    stop = threading.Event()
    made = [0] * STORMERS  # registrations that made a client, per stormer; most are refused once 32 are registered

    def storm(index):
        peer = Peer()
        count = 0
        while not stop.is_set():
            name = guid("storm-%d-%d" % (index, count))
            made[index] += peer.ask(rpc.client_request(rpc.NEW_CLIENT, name, 7)) == rpc.accepted(name)
            count += 1
        peer.close()

    stormers = [threading.Thread(target=storm, args=(i,)) for i in range(STORMERS)]
    for stormer in stormers:
        stormer.start()
    peer = Peer()
    round_trips = []
    passed = []  # clients made while a heartbeat waited
    failures = 0
    deadline = time.monotonic() + 10
    try:
        while time.monotonic() < deadline:
            before = sum(made)
            start = time.monotonic()
            reply = peer.ask(rpc.client_request(rpc.HEARTBEAT, honest))
            round_trips.append(time.monotonic() - start)
            passed.append(sum(made) - before)
            failures += reply.startswith(HEARTBEAT_FAILED)
            time.sleep(0.25)
    finally:
        stop.set()
        for stormer in stormers:
            stormer.join()
        peer.close()
    print("heartbeat round trip: median %.3f s, max %.3f s; clients made while one waited: at most %d; %d made in all"
          % (statistics.median(round_trips), max(round_trips), max(passed), sum(made)))
    assert failures == 0, "the honest client was dropped"
    assert max(passed) < 6, "registrations went ahead of a heartbeat"
    assert drained.finish() == 0


def turn_median(path):
    with open(path) as log:
        turns = [int(line.split()[1]) for line in log if line.strip()]
    return statistics.median(turns[len(turns) // 4:]) / 1e9  # past start-up


def crowd_turn_median(start_compositor, tmp_path, clients, hang, seconds=8):
    log = tmp_path / ("turns-%s.log" % hang)
    drained = start_drained(start_compositor, env={"KEST_TURN_LOG": str(log)})
    started = []
    try:
        started.append(Client("--color", "FF8000"))
        for _ in range(clients):
            arguments = ["--type", "overlay-screen", "--color", "00FF00"]
            started.append(Client(*arguments, *(["--hang", hang] if hang else [])))
        for client in started[1:]:
            client.wait_for_line("hanging" if hang else "registered")
        time.sleep(seconds)
        assert drained.compositor.running()
    finally:
        assert drained.finish() == 0
        for client in started:
            client.kill()
    return turn_median(log)


def test_clients_that_keep_their_keys_cost_no_more_than_honest_ones(start_compositor, tmp_path):
    honest = crowd_turn_median(start_compositor, tmp_path, 8, None)
    holding = crowd_turn_median(start_compositor, tmp_path, 8, "key-beating")
    print("turn median: 8 honest overlays %.1f ms, 8 keeping their keys %.1f ms" % (honest * 1e3, holding * 1e3))
    assert holding < 1.5 * honest


def served_window(scene, seconds):
    """Checks for `seconds` that the honest client is served throughout; the window on the compositor's clock."""
    start = shm.now_ns()
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        scene.assert_serving()
    return start, shm.now_ns()


def window_turns(turns, window):
    """The turns shown inside the window."""
    inside = [turn for turn in turns if window[0] <= turn.shown <= window[1]]
    assert inside, "no frame was shown in the window"
    return inside


def locked_hostiles(scene, count, announce_every=shm.HEARTBEAT_PERIOD):
    """Clients that lock both eye blocks of their records for good and go on beating."""
    hostiles = []
    for _ in range(count):
        hostile = scene.hostile()
        assert hostile.register() == rpc.accepted(hostile.guid)
        hostile.lock_record()
        hostile.start_beating(announce_every, announcing=False)
        hostiles.append(hostile)
    return hostiles


def last_window(scene, hostiles):
    """Serves for six seconds after one of settling beside the hostiles, then stops them and the compositor: the
    window, and every turn the compositor logged."""
    time.sleep(1)
    window = served_window(scene, 6)
    for hostile in hostiles:
        hostile.stop()
    assert scene.stop() == 0
    return window, shm.read_turns(scene.turn_log)


@pytest.fixture
def overlay_scene(start_compositor, tmp_path):
    """A scene whose honest client is an overlay. Without a BASE client no layer is drawn, so that a turn is the
    drawing every turn does and the taking in of every client's frames: what a crowd's frames cost shows."""
    scene = shm.Scene(start_compositor, tmp_path, "--type", "overlay-world")
    try:
        yield scene
    finally:
        scene.close()


def test_clients_that_keep_their_records_locked_cost_no_more_than_honest_ones(overlay_scene):
    scene = overlay_scene
    # One compositor, so that the two crowds are measured a minute apart at most, beside the same honest client.
    honest = [scene.client("overlay", "--type", "overlay-world", "--color", "00FF00") for _ in range(8)]
    time.sleep(1)
    honest_window = served_window(scene, 6)
    for client in honest:
        client.kill()
    assert shm.wait_until(lambda: not any(shm.objects(client.guid) for client in honest), 10)

    # Each announces a frame twice a second: every announcement costs a turn what is left of its budget.
    hostiles = locked_hostiles(scene, 8, announce_every=0.5)
    for hostile in hostiles:
        hostile.announcing = True
    locked_window, turns = last_window(scene, hostiles)
    calm = statistics.median(turn.length for turn in window_turns(turns, honest_window)) / 1e9
    locked = statistics.median(turn.length for turn in window_turns(turns, locked_window)) / 1e9
    print("turn median: 8 honest overlays %.1f ms, 8 keeping their records locked %.1f ms" % (calm * 1e3, locked * 1e3))
    assert locked < 1.5 * calm


def test_a_full_house_of_locked_records_costs_a_turn_little(scene):
    time.sleep(1)
    calm_window = served_window(scene, 4)
    # Each announces one frame: a frame whose record cannot be read waits for the next announcement.
    hostiles = locked_hostiles(scene, 31)
    for hostile in hostiles:
        hostile.offer_frame()
    assert scene.hostile().register() == REFUSED, "the honest client and 31 others fill the compositor"
    time.sleep(1)
    full_window = served_window(scene, 6)
    # Unlocked now, without a new announcement, the records are not read again however many turns go by: a
    # compositor that read them every turn would take their frames at the next one.
    for hostile in hostiles:
        hostile.lock_record(0)
    assert shm.frames_taken(scene.honest.guid, 10) == 10
    assert not [hostile.guid for hostile in hostiles if hostile.frame_gone()], "frames taken unannounced"
    for hostile in hostiles:
        hostile.stop()
    assert scene.stop() == 0

    # What the full house costs a turn: a turn that read the 31 records again would also spin out its 5 ms
    # budget on them. How long a turn lasts is the machine's business on a busy machine (the windows' medians
    # differ by up to 10 ms at a load of 10 to 30, the calm one as often the slower), and a spin ends at its time
    # whether or not the thread ran meanwhile; but the render thread's own processor time per turn follows its
    # work (the medians within 0.4 ms, 1 ms when the machine's load grew meanwhile), and such a spin adds 3 to
    # 5 ms of it.
    turns = shm.read_turns(scene.turn_log)
    calm = statistics.median(turn.cpu for turn in window_turns(turns, calm_window)) / 1e9
    full = statistics.median(turn.cpu for turn in window_turns(turns, full_window)) / 1e9
    print("render thread's time per turn, median: honest client alone %.2f ms, beside 31 locked records %.2f ms"
          % (calm * 1e3, full * 1e3))
    assert full < calm + 0.002


def test_at_most_32_clients_and_a_place_frees_when_one_is_dropped(start_compositor):
    drained = start_drained(start_compositor)
    names = [guid("cap-%d" % i) for i in range(33)]
    for index, name in enumerate(names[:32]):
        assert register(name) == [rpc.accepted(name)]
        for registered in names[: index + 1]:
            heartbeat(registered)
    assert register(names[32]) == [REFUSED], "the 33rd"
    assert register(names[5]) == [rpc.accepted(names[5])], "a refresh is not a new client"

    # All but the first fall silent: once they are dropped, a new client has a place again.
    deadline = time.monotonic() + 3
    while time.monotonic() < deadline:
        heartbeat(names[0])
        time.sleep(0.25)
    assert register(names[32]) == [rpc.accepted(names[32])]
    assert drained.finish() == 0
    assert drained.text().count("serves at most 32 clients at once") == 1


def test_silent_clients_lose_their_names_on_time(start_compositor):
    """The time from a client's last heartbeat until all its names (frame record and four shared textures) are
    gone, for 100 clients in waves."""
    drained = start_drained(start_compositor)
    # Connected once: the time stamped before a heartbeat goes includes no connection.
    peer = Peer()
    lateness = []
    for wave in range(4):
        prefix = guid("silent-%d-" % wave)
        last = {}

        def note_gone():
            # A GUID holds no '_': each name is its client's GUID, '_' and what the name is for.
            present = {n.rsplit("_", 1)[0] for n in shm_names(prefix)}
            now = time.monotonic()
            for name in [n for n in last if n not in present]:
                lateness.append(now - last.pop(name))

        for index in range(25):
            name = prefix + str(index)
            assert register(name) == [rpc.accepted(name)]
            # Read before the heartbeat goes: the compositor stamps it later, so no drop can come sooner.
            sent = time.monotonic()
            peer.ask(rpc.client_request(rpc.HEARTBEAT, name))
            assert len(shm_names(name + "_")) == 5
            last[name] = sent
            # On a loaded machine the wave's first clients go while the last ones register.
            note_gone()
        deadline = time.monotonic() + 5
        while last and time.monotonic() < deadline:
            note_gone()
            time.sleep(0.002)
        assert not last, "never dropped"
    peer.close()
    lateness.sort()
    print("last heartbeat to names gone: median %.3f s, max %.3f s" % (statistics.median(lateness), lateness[-1]))
    assert lateness[0] > 1.5
    # A client goes once its last heartbeat is more than 1500 whole milliseconds old, and its names with it.
    # The sanitizer build: median 1.503 s and max 1.51 to 1.61 s at a load of 2 to 8; on a saturated machine,
    # as in a full test run, median 1.512 s and max 1.73 s (a wave's registrations then outlast 1.5 s, and
    # each holds the registry's mutex while clients go stale).
    if SANITIZED:
        assert statistics.median(lateness) < 1.53 and lateness[-1] < 3.0
    else:
        assert lateness[-1] < 1.52
    assert drained.finish() == 0


def test_a_layer_without_frames_hides_nothing(start_compositor, tmp_path):
    drained = start_drained(start_compositor)
    base = Client("--color", "FF8000")
    try:
        base.wait_for_line("registered")
        assert all(close(c, ORANGE) for c in wait_for_centres(tmp_path, ORANGE))
        overlay = guid("frameless")
        assert register(overlay, OVERLAY_SCREEN) == [rpc.accepted(overlay)]
        for _ in range(5):
            heartbeat(overlay)
            assert all(close(c, ORANGE) for c in eye_centres(capture(tmp_path / "hmd.png")))
            time.sleep(0.2)
    finally:
        base.kill()
    assert drained.finish() == 0
