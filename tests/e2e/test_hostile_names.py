"""The names of a client's objects belong to whoever holds them: a name someone else holds refuses the
registration and stays theirs, a name replaced under a client is not removed with it, a mount point put at a
name is never looked into, and the objects of a compositor that was killed do not keep its clients out of the
next one."""

import concurrent.futures
import os
import random
import signal
import stat
import struct
import threading
import time

import pytest

import mounts
import rpc
import shm


def texture_header(version, holder):
    """A well-formed 16x16 R8G8B8A8 texture object of the given header version, its keyed mutex held by
    `holder`."""
    width = height = 16
    pitch = width * 4
    header = struct.pack(
        "<IIIIIIIIQI", shm.MAGIC, version, width, height, 28, 0x28, 0x900, pitch, pitch * height, holder
    )
    return header.ljust(shm.PIXELS, b"\x00") + bytes(pitch * height)


SQUATTERS = {
    "junk": random.Random(5).randbytes(100),
    "fifo": None,
    # Version 1 is the layout of earlier builds, whose objects may still be about.
    "held-header-v1": texture_header(1, 1),
    "held-header-v2": texture_header(2, 1),
}


def assert_refused_at_once(scene, hostile):
    start = time.monotonic()
    reply = hostile.register()
    seconds = time.monotonic() - start
    scene.alive()
    assert reply == rpc.REFUSED
    # A registration holds the render loop up while it runs: a squatter may not make it wait.
    assert seconds < 2.0, "refused only after %.2f s" % seconds


@pytest.mark.parametrize("squatter", sorted(SQUATTERS))
def test_a_squatted_texture_name_refuses_the_registration_and_is_left_alone(scene, squatter):
    hostile = scene.hostile()
    squatted = shm.path(hostile.name("_left0"))
    content = SQUATTERS[squatter]
    if content is None:
        os.mkfifo(squatted, 0o600)
    else:
        fd = os.open(squatted, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        os.write(fd, content)
        os.close(fd)
    before = os.lstat(squatted)

    assert_refused_at_once(scene, hostile)

    after = os.lstat(squatted)
    assert (after.st_ino, after.st_size, stat.S_IFMT(after.st_mode)) == (
        before.st_ino,
        before.st_size,
        stat.S_IFMT(before.st_mode),
    )
    if content is not None:
        with open(squatted, "rb") as f:
            assert f.read() == content
    assert shm.objects(hostile.guid) == ["_left0"], "what the refused registration made is gone again"
    scene.assert_serving()
    assert scene.stop() == 0
    assert os.lstat(squatted).st_ino == before.st_ino


def resident_mib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    raise AssertionError("no VmRSS for %d" % pid)


# A refused registration claims the names before the taken one and lets them go at once, on the endpoint's
# thread, while the render loop flushes what it publishes: as fast as replies come, beside an honest client.
FLOOD_WARM_SECONDS = 3.0
FLOOD_SECONDS = 12.0
# What the compositor may keep of the flood after its first seconds: the allocators settling, not a texture's
# memory a try (a 640x720 eye is 1.8 MB).
FLOOD_GROWTH_MIB = 48.0


def flood_refused_at_the_last_name(scene, link, seconds):
    """Registrations of fresh GUIDs whose last name is taken, one after another until `seconds` are over; each is
    refused and leaves nothing behind. How many were answered."""
    tries = 0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        hostile = scene.hostile()
        # The last of the four names: the three before it are claimed and let go again.
        squatted = shm.path(hostile.name("_right1"))
        os.mkdir(squatted)
        try:
            reply = link.ask(rpc.client_request(rpc.NEW_CLIENT, hostile.guid, 7, rpc.OVERLAY_WORLD))
            scene.alive()
            assert reply == rpc.REFUSED, "try %d got %r" % (tries, reply)
            assert shm.objects(hostile.guid) == ["_right1"], "what the refused registration made is gone"
        finally:
            os.rmdir(squatted)
        scene.clients.remove(hostile)
        hostile.stop()
        tries += 1
    return tries


def test_a_flood_of_registrations_refused_at_the_last_name_costs_nothing(scene):
    link = shm.Link()
    pid = scene.compositor.pid
    tries = flood_refused_at_the_last_name(scene, link, FLOOD_WARM_SECONDS)
    before = resident_mib(pid)
    tries += flood_refused_at_the_last_name(scene, link, FLOOD_SECONDS)
    after = resident_mib(pid)
    link.close()
    assert tries > 100, "only %d registrations were answered" % tries
    assert after - before < FLOOD_GROWTH_MIB, "resident %.0f -> %.0f MiB over %d tries" % (before, after, tries)
    scene.assert_serving()
    assert scene.stop() == 0


class HonestRegistrations:
    """From a thread of its own, a fresh client registers every `period` seconds beside whatever the test does,
    and never beats: the compositor drops each as stale a moment later. The seconds each reply took."""

    def __init__(self, scene, period=0.5):
        self.scene, self.period = scene, period
        self.replies = []
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._register, daemon=True)
        self._thread.start()

    def _register(self):
        while not self._stop.is_set():
            client = self.scene.hostile()
            start = time.monotonic()
            reply = client.register()
            self.replies.append((client.guid, reply, time.monotonic() - start))
            client.link.close()
            self._stop.wait(self.period)

    def stop(self):
        self._stop.set()
        self._thread.join(timeout=30)
        return self.replies


def floods_refused_at_the_last_name(scene, links, seconds):
    """flood_refused_at_the_last_name over each link at once, from a thread each; how many were answered."""
    with concurrent.futures.ThreadPoolExecutor(len(links)) as pool:
        floods = [pool.submit(flood_refused_at_the_last_name, scene, link, seconds) for link in links]
        return sum(flood.result() for flood in floods)


# Where the device copies shared textures instead of importing their memory, each texture has an image of its
# own: a registration refused at its last name must still have made none, nor queued work that the render loop
# and the next registration wait behind. Two floods, so that the endpoint never waits for the next try.
COPYING = {"KEST_D3D11_HOST_IMPORT": "0"}
HONEST_REPLY_SECONDS = 0.5
FRAME_GAP_NS = 500_000_000
COPYING_GROWTH_MIB = 64.0


def test_a_flood_of_refused_registrations_keeps_a_copying_compositor_serving(start_compositor, tmp_path):
    scene = shm.Scene(start_compositor, tmp_path, env=COPYING)
    try:
        announcer = scene.hostile()
        assert announcer.register() == rpc.accepted(announcer.guid)
        announcer.start_beating(announce_every=0.05)
        links = [shm.Link(), shm.Link()]
        pid = scene.compositor.pid
        honest = HonestRegistrations(scene)
        tries = floods_refused_at_the_last_name(scene, links, FLOOD_WARM_SECONDS)
        before = resident_mib(pid)
        start_ns = shm.now_ns()
        tries += floods_refused_at_the_last_name(scene, links, FLOOD_SECONDS)
        end_ns = shm.now_ns()
        replies = honest.stop()
        for link in links:
            link.close()
        # The registrations made beside the flood are dropped as stale, and their textures go with them.
        for guid, _, _ in replies:
            assert shm.wait_until(lambda: shm.objects(guid) == [], 10), shm.objects(guid)
        after = resident_mib(pid)

        assert tries > 100, "only %d registrations were answered" % tries
        assert all(reply == rpc.accepted(guid) for guid, reply, _ in replies), replies
        slowest = max(seconds for _, _, seconds in replies)
        assert slowest < HONEST_REPLY_SECONDS, "an honest registration waited %.2f s for its reply" % slowest
        assert announcer.heartbeat() == shm.HEARTBEAT_ACCEPTED, "the announcing client was dropped"
        scene.assert_serving()
        assert after - before < COPYING_GROWTH_MIB, "resident %.0f -> %.0f MiB over %d tries" % (
            before,
            after,
            tries,
        )
        announcer.stop()
        assert scene.stop() == 0
        gap = shm.slowest_turn(shm.read_turns(scene.turn_log), start_ns, end_ns)
        assert gap < FRAME_GAP_NS, "a frame took %.2f s" % (gap / 1e9)
    finally:
        scene.close()


def test_a_name_replaced_under_a_client_is_left_to_its_new_owner(scene):
    hostile = scene.hostile()
    assert hostile.register() == rpc.accepted(hostile.guid)
    replaced = shm.path(hostile.name("_left0"))
    os.unlink(replaced)
    content = b"another program's object\n" * 200
    fd = os.open(replaced, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    os.write(fd, content)
    os.close(fd)
    inode = os.stat(replaced).st_ino

    # It leaves; its drop takes every name that is still its own.
    assert shm.wait_until(lambda: shm.objects(hostile.guid) == ["_left0"], 10), shm.objects(hostile.guid)
    scene.assert_serving()
    assert scene.stop() == 0
    assert os.stat(replaced).st_ino == inode
    with open(replaced, "rb") as f:
        assert f.read() == content


def test_a_killed_compositors_objects_do_not_keep_its_clients_out(start_compositor):
    guid = shm.new_guid("orphan")
    honest = None
    try:
        first = start_compositor()
        shm.Output(first)
        first.wait_until_serving()
        # Protocol 4 has an object of every kind. An overlay, so that the honest client stays the current one.
        assert shm.ask(rpc.client_request(rpc.NEW_CLIENT, guid, 4, rpc.OVERLAY_WORLD)) == rpc.accepted(guid)
        first.signal(signal.SIGKILL)
        first.process.wait(timeout=30)
        assert shm.objects(guid) == list(shm.SUFFIXES), "a SIGKILL leaves every object behind"

        second = start_compositor()
        output = shm.Output(second)
        second.wait_until_serving()
        honest = shm.PaintingClient(shm.new_guid("honest"), "--color", "FF8000")
        honest.wait_registered()
        assert shm.ask(rpc.client_request(rpc.NEW_CLIENT, guid, 4, rpc.OVERLAY_WORLD)) == rpc.accepted(guid)
        output.alive()
        assert shm.frames_taken(honest.guid, 3) == 3
        assert honest.stop() == 0
        assert output.stop() == 0
        assert shm.objects(guid) == []
        assert shm.objects(honest.guid) == []
    finally:
        if honest is not None:
            honest.kill()
            shm.remove_objects(honest.guid)
        shm.remove_objects(guid)


def names_beside(guid, mounted):
    """The client's names that exist, but for the one with a mount point, which even a look at would wait on."""
    return [suffix for suffix in shm.SUFFIXES if suffix != mounted and os.path.lexists(shm.path(guid + suffix))]


def test_a_mount_at_a_dropped_clients_texture_name_holds_nothing_up(scene):
    hostile = scene.hostile()
    assert hostile.register() == rpc.accepted(hostile.guid)
    texture = shm.path(hostile.name("_left0"))
    # Moved away rather than removed: the drop must look at the name to know it is no longer the object made.
    moved = texture + "-moved"
    os.rename(texture, moved)
    mount = mounts.NeverAnswering(texture)
    try:
        mount.require()
        # Silence: the sweep drops it, and lets go of its names, the mount point among them.
        start = time.monotonic()
        assert shm.wait_until(lambda: names_beside(hostile.guid, "_left0") == [], 10), "its names stay"
        assert time.monotonic() - start < 5.0
        assert hostile.heartbeat() == shm.HEARTBEAT_UNKNOWN
        scene.assert_serving()
        assert scene.stop() == 0
    finally:
        mount.remove()
        os.unlink(moved)


def test_a_mount_at_a_record_name_refuses_the_registration_at_once(scene):
    hostile = scene.hostile()
    mount = mounts.NeverAnswering(shm.path(hostile.name(shm.RECORD)))
    try:
        mount.require()
        assert_refused_at_once(scene, hostile)
        assert names_beside(hostile.guid, shm.RECORD) == [], "what the refused registration made is gone again"
        scene.assert_serving()
        assert scene.stop() == 0
    finally:
        mount.remove()


def test_a_mount_in_the_folder_does_not_hold_up_the_first_registration(start_compositor, tmp_path):
    # The compositor's first creation sweeps the folder for what killed compositors left behind.
    mount = mounts.NeverAnswering(shm.path(shm.new_guid("mount")))
    scene = None
    try:
        mount.require()
        scene = shm.Scene(start_compositor, tmp_path)
        scene.assert_serving()
        assert scene.stop() == 0
    finally:
        mount.remove()
        if scene is not None:
            scene.close()
