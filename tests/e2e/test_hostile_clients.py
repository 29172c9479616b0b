"""A client that abuses the shared memory it is given (forges its texture headers and keyed mutexes, cuts its
objects short, races for its record while it is made) costs itself at most: the compositor goes on turning, an
honest client beside it stays registered and keeps having its frames taken, and the compositor ends in order."""

import os
import random
import statistics
import subprocess
import time

import pytest

import rpc
import shm


def drop_warnings(stderr, guid):
    return [line for line in stderr.splitlines() if guid in line and "drop" in line.lower()]


def test_a_forged_row_pitch_is_not_believed(scene):
    # A real painting client, so that each of its frames makes the compositor read the pixels back.
    hostile = scene.client("hostile", "--type", "overlay-world", "--color", "00FF00")
    hostile_guid = hostile.guid
    for texture in shm.TEXTURES:
        shm.poke(hostile_guid + texture, shm.ROW_PITCH, shm.u32(0xFFFFFFF0))

    taken = shm.frames_taken(hostile_guid, 6)
    scene.alive()
    assert taken == 6, "the forging client's frames stopped being taken"
    scene.assert_serving()
    assert shm.ask(rpc.client_request(rpc.HEARTBEAT, hostile_guid)) == shm.HEARTBEAT_ACCEPTED
    assert scene.stop() == 0


@pytest.mark.parametrize(
    "version,suffix",
    [
        pytest.param(4, shm.RECORD, id="polled-record"),
        pytest.param(7, shm.RECORD, id="announced-record"),
        pytest.param(7, "_left0", id="texture"),
    ],
)
def test_an_object_cut_short_drops_only_its_client(scene, version, suffix):
    hostile = scene.hostile(version)
    assert hostile.register() == rpc.accepted(hostile.guid)
    os.truncate(shm.path(hostile.name(suffix)), 0)
    if version >= 5:
        assert hostile.announce() == shm.HANDOFF_ACCEPTED

    # It keeps beating, so that the cut is the only reason to let it go.
    deadline = time.monotonic() + 10
    reply = hostile.heartbeat()
    while reply == shm.HEARTBEAT_ACCEPTED and time.monotonic() < deadline:
        scene.alive()
        time.sleep(0.25)
        reply = hostile.heartbeat()
    scene.alive()
    assert reply == shm.HEARTBEAT_UNKNOWN, "still registered 10 s after the cut"
    assert shm.wait_until(lambda: shm.objects(hostile.guid) == [], 5), shm.objects(hostile.guid)

    scene.assert_serving()
    assert scene.stop() == 0
    assert len(drop_warnings(scene.compositor.stderr, hostile.guid)) == 1, scene.compositor.stderr


FORGED_MUTEXES = {
    "held-by-init": {shm.HOLDER: shm.u32(1)},
    "held-by-no-process": {shm.HOLDER: shm.u32(0xFFFFFFFF)},
    # Everything after the holder word that a waiter or the next acquirer reads, and the reserved room after it.
    "junk-wait-state": {shm.RELEASES: random.Random(44).randbytes(84)},
}


@pytest.mark.parametrize("forgery", sorted(FORGED_MUTEXES))
def test_a_forged_keyed_mutex_left_behind_stalls_nothing(scene, forgery):
    hostile = scene.hostile()
    assert hostile.register() == rpc.accepted(hostile.guid)
    for offset, data in FORGED_MUTEXES[forgery].items():
        hostile.forge(offset, data)
    # A frame that is pending makes the compositor try the mutex every turn until the client is dropped.
    assert hostile.announce() == shm.HANDOFF_ACCEPTED

    # It leaves without a word: dropped once its heartbeat is 1.5 s old.
    assert shm.wait_until(lambda: shm.objects(hostile.guid) == [], 10), "not dropped: %s" % shm.objects(hostile.guid)
    assert hostile.heartbeat() == shm.HEARTBEAT_UNKNOWN
    scene.assert_serving()
    assert scene.stop() == 0


def test_a_texture_held_by_a_live_process_for_six_seconds_costs_only_its_client(scene):
    hostile = scene.hostile()
    assert hostile.register() == rpc.accepted(hostile.guid)
    hostile.start_beating()
    calm_start = shm.now_ns()
    time.sleep(3)
    calm_end = shm.now_ns()
    hostile.offer_frame()
    assert shm.wait_until(hostile.frame_gone, shm.FRAME_TIMEOUT), "its frames were not taken before the hold"

    # This test process is alive and is not the compositor: a holder that never lets go.
    held_start = shm.now_ns()
    hostile.hold(os.getpid())
    hostile.offer_frame()
    while shm.now_ns() - held_start < 6_000_000_000:
        scene.assert_serving()
    assert not hostile.frame_gone(), "a frame was taken while a live process held the texture"

    hostile.forge(shm.HOLDER, shm.u32(0))
    assert shm.wait_until(hostile.frame_gone, shm.FRAME_TIMEOUT), "its frames were not taken after the hold"
    after_end = shm.now_ns()
    hostile.stop()
    assert scene.stop() == 0

    turns = shm.read_turns(scene.turn_log)
    calm = shm.slowest_turn(turns, calm_start, calm_end)
    held = shm.slowest_turn(turns, held_start, after_end)
    assert held <= calm + 250_000_000, "a turn took %.0f ms during the hold, %.0f ms at most before" % (
        held / 1e6,
        calm / 1e6,
    )


def test_a_texture_whose_holder_died_is_taken_over(scene):
    hostile = scene.hostile()
    assert hostile.register() == rpc.accepted(hostile.guid)
    gone = subprocess.Popen(["true"])
    gone.wait()
    # Before any frame is announced, so that no acquisition of the compositor's can give the mutex back.
    hostile.forge(shm.HOLDER, shm.u32(gone.pid))
    hostile.start_beating()

    hostile.offer_frame()
    assert shm.wait_until(hostile.frame_gone, shm.FRAME_TIMEOUT), "the frame behind a dead holder was not taken"
    scene.assert_serving()
    hostile.stop()
    assert scene.stop() == 0


def test_a_race_for_a_new_record_holds_no_registration_up(scene):
    """A process that opens a record the moment its name appears and sets its lock words costs the registration
    nothing: the compositor writes a new record's first contents without its locks. A compositor that waited for
    the words would hold the registration, and every request behind it, for as long as it is willing to wait. How
    long a registration takes otherwise is the machine's business: each is set beside plain registrations made
    in the same run, between the raced ones."""
    plain, raced, won = [], [], 0
    for _ in range(10):
        reference = scene.hostile()
        start = time.monotonic()
        assert reference.register() == rpc.accepted(reference.guid)
        plain.append(time.monotonic() - start)

        hostile = scene.hostile()
        racer = shm.RecordRacer(hostile.guid)
        start = time.monotonic()
        reply = hostile.register()
        answered = time.monotonic()
        racer.join()
        scene.alive()
        assert reply == rpc.accepted(hostile.guid)
        raced.append(answered - start)
        won += racer.locked_at is not None and racer.locked_at < answered
        assert shm.ask(rpc.client_request(rpc.HEARTBEAT, scene.honest.guid)) == shm.HEARTBEAT_ACCEPTED
    typical = statistics.median(plain)
    print("the racer set the lock words before the reply in %d of 10 registrations; NEW_CLIENT took %.0f ms at "
          "most raced, %.0f ms typically and %.0f ms at most plain" % (won, max(raced) * 1e3, typical * 1e3,
                                                                     max(plain) * 1e3))
    assert max(raced) < typical + 0.5, "a raced NEW_CLIENT took %.0f ms" % (max(raced) * 1e3)
    scene.assert_serving()
    assert scene.stop() == 0
