"""What a local process can do to the compositor without touching a client's names: fill its descriptor table
with idle connections, queue it a SIGBUS that names a client's memory, cut a texture short while the
compositor copies out of it. The compositor goes on serving an honest client beside it, and blames no client
for what another process did."""

import ctypes
import os
import random
import resource
import signal
import socket
import sys
import time

import pytest

import conftest
import rpc
import shm

PEERS = 1100
SI_QUEUE = -1
SYS_RT_SIGQUEUEINFO = 129  # x86-64


def run_compositor_with(monkeypatch, tmp_path, nofile=None, ignore_sigbus=False):
    """From now on compositors start through a wrapper that gives them an open-file limit (soft, hard) and,
    when asked, SIGBUS ignored (its sanitizer then leaves SIGBUS alone too), as a service manager may."""
    wrapper = tmp_path / "compositor-wrapper"
    wrapper.write_text(
        "#!%s\n"
        "import os, resource, signal\n"
        "if %r:\n"
        "    resource.setrlimit(resource.RLIMIT_NOFILE, %r)\n"
        "if %r:\n"
        "    signal.signal(signal.SIGBUS, signal.SIG_IGN)\n"
        "    os.environ['ASAN_OPTIONS'] = os.environ.get('ASAN_OPTIONS', '') + ':handle_sigbus=0'\n"
        "os.execv(%r, [%r])\n"
        % (sys.executable, nofile, nofile, ignore_sigbus, conftest.COMPOSITOR, conftest.COMPOSITOR)
    )
    wrapper.chmod(0o755)
    monkeypatch.setattr(conftest, "COMPOSITOR", str(wrapper))


def flood(count):
    """Idle TCP peers of the client endpoint: each costs the compositor a descriptor once it takes it in."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if hard < count + 256:
        pytest.skip("this process may not open %d descriptors" % (count + 256))
    if soft < count + 256:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, count + 1024), hard))
    peers = []
    for number in range(count):
        peer = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        peer.setblocking(False)
        peer.connect_ex(("127.0.0.1", conftest.REQUEST_PORT))
        peers.append(peer)
        if number % 50 == 49:
            time.sleep(0.05)  # within the listener's backlog, which drops what overflows it
    return peers


def descriptors(pid):
    return len(os.listdir("/proc/%d/fd" % pid))


def fill_to(pid, count, peers):
    """Idle peers added to `peers` until the compositor holds exactly `count` descriptors, steadily."""
    deadline = time.monotonic() + 20
    steady_since = None
    while time.monotonic() < deadline:
        held = descriptors(pid)
        if held == count:
            steady_since = steady_since or time.monotonic()
            if time.monotonic() - steady_since >= 0.5:
                return
        else:
            steady_since = None
            if held < count:
                peers += flood(count - held)
            elif peers:
                peers.pop().close()
        time.sleep(0.1)
    raise AssertionError("the compositor holds %d descriptors, not %d" % (descriptors(pid), count))


def log_of(compositor):
    return compositor.stdout + compositor.stderr


def hard_limit():
    """The hard limit a desktop gives, or this process's own where that is lower: raising it takes a privilege
    that a container may not grant."""
    return min(resource.getrlimit(resource.RLIMIT_NOFILE)[1], 524288)


def test_idle_connections_leave_registration_open(start_compositor, tmp_path, monkeypatch):
    hard = hard_limit()
    run_compositor_with(monkeypatch, tmp_path, nofile=(1024, hard))
    scene = shm.Scene(start_compositor, tmp_path)
    try:
        peers = flood(PEERS)
        try:
            taken_in = shm.wait_until(lambda: descriptors(scene.compositor.pid) > PEERS, 10)
            assert taken_in, "the peers were not taken in"
            hostile = scene.hostile()
            assert hostile.register() == rpc.accepted(hostile.guid)
            scene.assert_serving()
        finally:
            for peer in peers:
                peer.close()
        assert scene.stop() == 0
        assert "Open files allowed: %d" % hard in log_of(scene.compositor)
    finally:
        scene.close()


def test_a_client_dropped_while_descriptors_run_out_loses_its_names_at_once(
    start_compositor, tmp_path, monkeypatch
):
    run_compositor_with(monkeypatch, tmp_path, nofile=(1024, 1024))
    scene = shm.Scene(start_compositor, tmp_path)
    try:
        # A first drop while descriptors are free: the sanitizer build checks a virtual call the first time it
        # meets it, with a pipe of its own that the flood would deny it.
        first = scene.hostile(version=4)
        assert first.register() == rpc.accepted(first.guid)
        assert shm.wait_until(lambda: shm.objects(first.guid) == [], 10)
        hostile = scene.hostile(version=4)  # protocol 4 has a name of every kind
        assert hostile.register() == rpc.accepted(hostile.guid)
        hostile.start_beating()
        peers = flood(PEERS)
        try:
            assert shm.wait_until(lambda: descriptors(scene.compositor.pid) >= 1020, 10), "the table never filled"
            hostile.stop()  # silence: the sweep drops it while no descriptor is left
            assert shm.wait_until(lambda: shm.objects(hostile.guid) == [], 10), shm.objects(hostile.guid)
            scene.alive()
        finally:
            for peer in peers:
                peer.close()
        again = shm.Hostile(hostile.guid, version=4)
        scene.clients.append(again)
        assert again.register() == rpc.accepted(hostile.guid)
        scene.assert_serving()
        assert scene.stop() == 0
        log = log_of(scene.compositor)
        assert "Open files allowed: 1024" in log
        assert "trying again" not in log, log[-4000:]
    finally:
        scene.close()


@pytest.mark.parametrize("left", [1, 2, 3, 4])
def test_a_registration_that_runs_out_of_descriptors_leaves_nothing_behind(
    start_compositor, tmp_path, monkeypatch, left
):
    """Fewer descriptors left than a client's names need: the registration is refused part-way, and what it had
    made goes with it, names and descriptors alike, so the GUID registers once descriptors are free again."""
    limit = 1024
    run_compositor_with(monkeypatch, tmp_path, nofile=(limit, limit))
    scene = shm.Scene(start_compositor, tmp_path)
    try:
        # A client made and dropped, and registrations refused at a record's and at a texture's name, while
        # descriptors are free: the sanitizer build checks a virtual call the first time it meets it, with a
        # pipe of its own that the flood would deny it.
        first = scene.hostile()
        assert first.register() == rpc.accepted(first.guid)
        assert shm.wait_until(lambda: shm.objects(first.guid) == [], 10)
        for taken in (shm.RECORD, shm.TEXTURES[0]):
            squatted = scene.hostile()
            open(shm.path(squatted.name(taken)), "x").close()
            assert squatted.register() == rpc.REFUSED
            assert shm.objects(squatted.guid) == [taken]
        hostile = scene.hostile()
        # Its connection is taken in first: the request must reach the compositor with `left` descriptors free.
        assert hostile.heartbeat() == shm.HEARTBEAT_UNKNOWN
        pid = scene.compositor.pid
        peers = []
        try:
            fill_to(pid, limit - left, peers)
            reply = hostile.register()
            scene.alive()
            assert reply == rpc.REFUSED
            assert shm.objects(hostile.guid) == []
            assert shm.wait_until(lambda: descriptors(pid) == limit - left, 5), descriptors(pid)
            scene.alive()
        finally:
            for peer in peers:
                peer.close()
        assert shm.wait_until(lambda: descriptors(pid) < limit - 900, 10), descriptors(pid)
        assert hostile.register() == rpc.accepted(hostile.guid)
        scene.assert_serving()
        assert scene.stop() == 0
    finally:
        scene.close()


class SigInfo(ctypes.Structure):
    _fields_ = [("signo", ctypes.c_int), ("errno", ctypes.c_int), ("code", ctypes.c_int), ("pad", ctypes.c_int),
                ("address", ctypes.c_uint64), ("rest", ctypes.c_byte * 104)]


def mappings_of(pid, inode):
    """Start addresses of the process's mappings of the object with that inode."""
    starts = []
    with open("/proc/%d/maps" % pid) as maps:
        for line in maps:
            fields = line.split()
            if len(fields) >= 5 and int(fields[4]) == inode:
                starts.append(int(fields[0].split("-")[0], 16))
    return starts


def test_a_queued_sigbus_naming_a_clients_memory_blames_no_one(start_compositor, tmp_path, monkeypatch):
    # Ignored, as the compositor's starter asked: any other program would go on too.
    run_compositor_with(monkeypatch, tmp_path, ignore_sigbus=True)
    scene = shm.Scene(start_compositor, tmp_path)
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        pid = scene.compositor.pid
        named = []
        for suffix in (shm.RECORD,) + shm.TEXTURES:
            named += mappings_of(pid, os.stat(shm.path(scene.honest.guid + suffix)).st_ino)
        assert named, "the honest client's memory is not mapped"
        for address in named:
            info = SigInfo(signo=signal.SIGBUS, code=SI_QUEUE, address=address + 8)
            assert libc.syscall(SYS_RT_SIGQUEUEINFO, pid, signal.SIGBUS, ctypes.byref(info)) == 0, os.strerror(
                ctypes.get_errno()
            )
        os.kill(pid, signal.SIGBUS)
        time.sleep(2)  # more than a drop takes
        scene.assert_serving()
        assert scene.stop() == 0
        assert not [line for line in log_of(scene.compositor).splitlines() if "Dropping client" in line]
    finally:
        scene.close()


def test_a_texture_cut_while_the_compositor_copies_it_costs_only_its_client(scene):
    """Covers the compositor's one use of a client's texture: a copy out of it, which runs on the thread that
    submits it, where the SIGBUS guard catches an access to a cut object. Draws run on the rasteriser's own
    threads, which block SIGBUS and are not covered; the compositor never draws from a client's texture."""
    rng = random.Random(29)
    for _ in range(6):
        hostile = scene.hostile()
        assert hostile.register() == rpc.accepted(hostile.guid)
        cut_at = time.monotonic() + rng.uniform(0.05, 0.4)
        cut = False
        deadline = time.monotonic() + 10
        # Frames as fast as they are taken, so that the cut meets a copy under way now and then.
        while time.monotonic() < deadline:
            scene.alive()
            if not cut and time.monotonic() >= cut_at:
                for texture in ("_left0", "_right0"):
                    os.truncate(shm.path(hostile.name(texture)), 0)
                cut = True
            if hostile.heartbeat() == shm.HEARTBEAT_UNKNOWN:
                break
            try:
                shm.poke(hostile.name(shm.RECORD), shm.LEFT_NEW_FRAME, b"\x01")
            except FileNotFoundError:
                break  # dropped meanwhile: its names are gone
            if hostile.announce() != shm.HANDOFF_ACCEPTED:
                break
        assert cut and hostile.heartbeat() == shm.HEARTBEAT_UNKNOWN, "the cutting client is still registered"
    scene.assert_serving()
    assert scene.stop() == 0
