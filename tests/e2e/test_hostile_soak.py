"""A minute of clients that do everything wrong with their shared memory, one after another under fresh names:
they scribble over their records and textures, forge the keyed mutexes and texture descriptions, lock their
records for good, race for their records while they are made, cut their objects short and grow them again, put
files of their own under their names, go silent and come back. Beside them an honest client is never dropped,
no turn of the render loop takes much longer than the turns of a calm run, and once the compositor has ended no
object of any of them is left."""

import os
import random
import subprocess
import time


import rpc
import shm

# Both can be set from the environment, for a shorter run or another sequence of misdeeds.
SOAK_SECONDS = float(os.environ.get("KEST_SOAK_SECONDS", "60"))
SEED = int(os.environ.get("KEST_SOAK_SEED", "7301"))
MARGIN_NS = 250_000_000
HOSTILES_AT_ONCE = 3
# Each registration holds the render loop for the making of four textures: at most this often.
REGISTRATION_PERIOD = 0.5
HEARTBEAT_PERIOD = 0.25
TYPES = (rpc.BASE, rpc.OVERLAY_WORLD, rpc.OVERLAY_SCREEN, rpc.DIAGNOSTIC)


class Mayhem:
    """The hostile clients of one soak, driven from one seeded generator."""

    def __init__(self, scene, rng):
        self.scene, self.rng = scene, rng
        self.active = []
        self.silent = []  # (hostile, when it fell silent)
        self.replacements = {}  # path -> inode of the files put under the clients' names
        self.last_registration = 0.0
        self.last_heartbeat = 0.0
        self.link = shm.Link()
        gone = subprocess.Popen(["true"])
        gone.wait()
        self.holders = [os.getpid(), 1, 0xFFFFFFFF, gone.pid, scene.compositor.pid, 0]
        self.actions = [
            (self.scribble, 6),
            (self.forge_mutex, 3),
            (self.forge_description, 2),
            (self.offer_frame, 6),
            (self.lock_record, 2),
            (self.cut, 1),
            (self.grow, 1),
            (self.replace, 0.3),
            (self.fall_silent, 0.3),
            (self.register_again, 0.5),
        ]

    def ask(self, what, reply):
        self.scene.alive()
        assert reply is not None, "no reply to %s (seed %d)" % (what, SEED)
        return reply

    def spawn(self):
        version = self.rng.choice((4, 5, 6, 7))
        hostile = self.scene.hostile(version, self.rng.choice(TYPES))
        racer = shm.RecordRacer(hostile.guid) if self.rng.random() < 0.3 else None
        reply = self.ask("a registration", hostile.register())
        if racer is not None:
            racer.join()
        self.last_registration = time.monotonic()
        if reply == rpc.accepted(hostile.guid):
            hostile.sizes = {s: os.stat(shm.path(hostile.name(s))).st_size for s in shm.objects(hostile.guid)}
            self.active.append(hostile)
        else:
            # Below protocol 7 one client at a time holds the exclusive place; nothing else may refuse it.
            assert reply == rpc.REFUSED and version < 7, "registration answered %r (seed %d)" % (reply, SEED)

    def beat(self):
        honest = self.ask("a heartbeat", self.link.ask(rpc.client_request(rpc.HEARTBEAT, self.scene.honest.guid)))
        assert honest == shm.HEARTBEAT_ACCEPTED, "the honest client was dropped (seed %d)" % SEED
        for hostile in list(self.active):
            if self.ask("a heartbeat", hostile.heartbeat()) != shm.HEARTBEAT_ACCEPTED:
                self.active.remove(hostile)  # dropped for what it did to its objects
        self.silent = [(h, since) for h, since in self.silent if time.monotonic() - since < 5]
        self.last_heartbeat = time.monotonic()

    def step(self):
        now = time.monotonic()
        if now - self.last_heartbeat >= HEARTBEAT_PERIOD:
            self.beat()
        if len(self.active) < HOSTILES_AT_ONCE and now - self.last_registration >= REGISTRATION_PERIOD:
            self.spawn()
        if self.active:
            actions, weights = zip(*self.actions)
            action = self.rng.choices(actions, weights)[0]
            hostile = self.rng.choice(self.active)
            try:
                action(hostile)
            except OSError:
                pass  # the object is gone: dropped, cut or replaced
        time.sleep(self.rng.uniform(0, 0.02))

    def some_object(self, hostile, suffixes=None):
        there = [s for s in shm.objects(hostile.guid) if suffixes is None or s in suffixes]
        if not there:
            raise FileNotFoundError(hostile.guid)
        return hostile.name(self.rng.choice(there))

    def scribble(self, hostile):
        name = self.some_object(hostile)
        size = os.stat(shm.path(name)).st_size
        # Mostly where the words are: the record, a texture's header; now and then anywhere, even past the end.
        reach = 256 if self.rng.random() < 0.7 else size + 64
        offset = self.rng.randrange(max(reach, 1))
        shm.poke(name, offset, self.rng.randbytes(self.rng.choice((1, 4, 8, 16, 64))))

    def forge_mutex(self, hostile):
        name = self.some_object(hostile, shm.TEXTURES)
        choice = self.rng.randrange(3)
        if choice == 0:
            holder = self.rng.choice(self.holders + [self.rng.getrandbits(32)])
            shm.poke(name, shm.HOLDER, shm.u32(holder))
        elif choice == 1:
            shm.poke(name, shm.KEY, self.rng.getrandbits(64).to_bytes(8, "little"))
        else:
            shm.poke(name, shm.RELEASES, shm.u32(self.rng.getrandbits(32)))

    def forge_description(self, hostile):
        name = self.some_object(hostile, shm.TEXTURES)
        offset = self.rng.choice((shm.WIDTH, shm.HEIGHT, shm.ROW_PITCH, shm.PIXEL_BYTES, shm.CONTENT_SERIAL))
        value = self.rng.choice((0, 1, 0xFFFFFFF0, self.rng.getrandbits(32)))
        shm.poke(name, offset, shm.u32(value))

    def offer_frame(self, hostile):
        record = hostile.name(shm.RECORD)
        index = self.rng.choice((0, 0, 1, 1, 2, 255))
        for eye in (shm.LEFT_EYE, shm.RIGHT_EYE):
            shm.poke(record, eye, bytes([index]))
            shm.poke(record, eye + shm.FRAME_NUMBER, self.rng.getrandbits(63).to_bytes(8, "little"))
        shm.poke(record, shm.LEFT_NEW_FRAME, b"\x01\x01")
        if hostile.version >= 5:
            self.ask("a frame", hostile.announce())

    def lock_record(self, hostile):
        # Mostly for good; now and then let go again.
        hostile.lock_record(self.rng.choice((1, 1, 0xFFFFFFFF, self.rng.getrandbits(32), 0)))

    def cut(self, hostile):
        name = self.some_object(hostile)
        size = os.stat(shm.path(name)).st_size
        os.truncate(shm.path(name), self.rng.choice((0, 1, 64, 4096, size // 2)))

    def grow(self, hostile):
        name = self.some_object(hostile)
        suffix = name[len(hostile.guid) :]
        original = hostile.sizes.get(suffix, 4096)
        os.truncate(shm.path(name), self.rng.choice((original, original * 2)))

    def replace(self, hostile):
        name = self.some_object(hostile)
        path = shm.path(name)
        os.unlink(path)
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        os.write(fd, self.rng.randbytes(self.rng.choice((16, 4096, 8192))))
        os.close(fd)
        self.replacements[path] = os.stat(path).st_ino

    def fall_silent(self, hostile):
        self.active.remove(hostile)
        self.silent.append((hostile, time.monotonic()))

    def register_again(self, hostile):
        # Known: a refresh. Dropped meanwhile: made anew, or refused where a file of its own holds a name.
        self.ask("a registration", hostile.register())
        self.last_registration = time.monotonic()


def test_a_minute_of_hostile_clients_costs_the_honest_one_nothing(scene):
    # The calm run: the honest client, and a few ordinary clients that come and go, as they also do below.
    time.sleep(2)
    calm_start = shm.now_ns()
    time.sleep(1)
    for _ in range(3):
        probe = scene.hostile()
        assert probe.register() == rpc.accepted(probe.guid)
        time.sleep(0.7)
    assert shm.wait_until(lambda: all(not shm.objects(g) for g in scene.guids if g != scene.honest.guid), 10)
    time.sleep(0.5)
    calm_end = shm.now_ns()
    scene.assert_serving()

    mayhem = Mayhem(scene, random.Random(SEED))
    soak_start = shm.now_ns()
    deadline = time.monotonic() + SOAK_SECONDS
    while time.monotonic() < deadline:
        mayhem.step()
    soak_end = shm.now_ns()
    # The honest client, the three of the calm run, and the hostile ones: enough that the soak did its work.
    assert len(scene.guids) - 4 >= 10, "only %d hostile clients came" % (len(scene.guids) - 4)

    assert scene.stop() == 0

    for path, inode in mayhem.replacements.items():
        assert os.path.lexists(path) and os.lstat(path).st_ino == inode, "another program's %s was removed" % path
        os.unlink(path)
    left = {guid: suffixes for guid in scene.guids if (suffixes := shm.objects(guid))}
    assert left == {}, "objects left behind (seed %d)" % SEED

    turns = shm.read_turns(scene.turn_log)
    calm = shm.slowest_turn(turns, calm_start, calm_end)
    soak = shm.slowest_turn(turns, soak_start, soak_end)
    assert soak <= calm + MARGIN_NS, "a turn took %.0f ms in the soak, %.0f ms at most in the calm run (seed %d)" % (
        soak / 1e6,
        calm / 1e6,
        SEED,
    )
