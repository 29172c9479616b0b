"""Floods of requests from more connections than the client endpoint holds requests of cost no client its place:
its heartbeats and frame announcements are answered in turn, whatever other local processes send, on a
compositor given one processor, a busy machine's share."""

import json
import os
import signal
import subprocess
import sys
import time

import pytest

import rpc
import shm

FLOOD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "flood.py")
ONE_PROCESSOR = ("taskset", "-c", str(max(os.sched_getaffinity(0))))
COPYING = {"KEST_D3D11_HOST_IMPORT": "0"}
# The product's promise: a client not heard from for this long is dropped.
STALE_SECONDS = 1.5
FLOOD_WARM_SECONDS = 2.0
FLOOD_SECONDS = 10.0


class Flooder:
    """flood.py in a process of its own; stop() ends it and gives what it saw."""

    def __init__(self, *arguments):
        self.process = subprocess.Popen(
            [sys.executable, FLOOD, *arguments], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True
        )

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        out, err = self.process.communicate(timeout=30)
        assert self.process.returncode == 0, err
        return json.loads(out)


def beat_and_announce(announcer, seconds):
    """As a client showing frames: a heartbeat every quarter second, then a frame announced, waiting until the
    compositor has taken it. Heartbeat replies that were not accepted, the frames never taken, and the slowest
    heartbeat and frame in seconds."""
    refused, untaken, slowest_beat, slowest_frame = [], 0, 0.0, 0.0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        start = time.monotonic()
        reply = announcer.heartbeat()
        slowest_beat = max(slowest_beat, time.monotonic() - start)
        if reply != shm.HEARTBEAT_ACCEPTED:
            refused.append(reply)
            continue
        start = time.monotonic()
        announcer.offer_frame()
        untaken += not shm.wait_until(announcer.frame_gone, shm.FRAME_TIMEOUT)
        slowest_frame = max(slowest_frame, time.monotonic() - start)
        time.sleep(max(0.0, start + shm.HEARTBEAT_PERIOD - time.monotonic()))
    return refused, untaken, slowest_beat, slowest_frame


# 128 peers with one registration of a fresh GUID in flight each, as REQ clients have, and 48 keeping twenty each in
# flight: past what the endpoint holds, so that a heartbeat left in the socket would wait behind one registration
# per peer (seconds, on one processor). The way the device holds shared textures sets what a registration costs.
@pytest.mark.parametrize("way", ["importing", "copying"])
def test_registration_floods_from_many_peers_cost_no_client_its_place(start_compositor, tmp_path, way):
    scene = shm.Scene(start_compositor, tmp_path, env=COPYING if way == "copying" else {}, prefix=ONE_PROCESSOR)
    try:
        announcer = scene.hostile()
        assert announcer.register() == rpc.accepted(announcer.guid)
        floods = [
            Flooder("--kind", "register", "--plain", "128"),
            Flooder("--kind", "register", "--pipelining", "48", "--depth", "20"),
        ]
        try:
            beat_and_announce(announcer, FLOOD_WARM_SECONDS)
            refused, untaken, slowest_beat, slowest_frame = beat_and_announce(announcer, FLOOD_SECONDS)
            try:
                honest_frames = shm.frames_taken(scene.honest.guid, 3)
            except FileNotFoundError:  # dropped: its names went with it
                honest_frames = 0
        finally:
            seen = [flood.stop() for flood in floods]
        scene.alive()
        print("slowest heartbeat %.3f s, slowest frame %.3f s; floods: %s" % (slowest_beat, slowest_frame, seen))

        assert all(flood["replies"] > 0 for flood in seen), seen
        assert all(flood["out_of_order"] == 0 and flood["unexpected"] == 0 for flood in seen), seen
        assert not refused, "the announcing client was dropped: %r" % refused[:3]
        assert slowest_beat < STALE_SECONDS, "a heartbeat waited %.2f s" % slowest_beat
        assert untaken == 0, "%d of the announcing client's frames were never taken" % untaken
        assert honest_frames == 3, "the honest client's frames were not taken during the flood"
        scene.assert_serving()
        announcer.stop()
        # The honest client, which beat beside the floods, was never told it is unknown.
        assert scene.stop() == 0
    finally:
        scene.close()
