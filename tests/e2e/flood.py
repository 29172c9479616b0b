"""A flood of requests on the client endpoint from many connections at once, run as a process of its own so that
it takes no time from the test's threads. Until SIGTERM (or --seconds), then one JSON line of what it saw.

    flood.py --kind register --plain 64 --pipelining 48 --depth 20

- plain peers are REQ sockets, as the system's clients have: one request in flight, the next sent as soon as
  the reply comes;
- pipelining peers are DEALER sockets that keep --depth requests in flight; a request left unanswered for
  --lost seconds counts as lost and is sent again, so that the pressure stays;
- kind: register (NEW_CLIENT with a fresh GUID each; each reply is an acceptance or the refusal, anything else is
  counted as unexpected), heartbeat (HEARTBEAT naming a fresh GUID each), junk (plain peers: a body that does not parse; pipelining peers: malformed envelopes, which get no reply)."""

import argparse
import collections
import json
import os
import signal
import sys
import time
import uuid

import zmq

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rpc  # noqa: E402

UNPARSEABLE = b"\xff\xff\xff"
MALFORMED = [[b"no delimiter"], [b""], [b"routing", b""], [b"no delimiter", UNPARSEABLE]]


class Flood:
    def __init__(self, args):
        self.args = args
        self.context = zmq.Context()
        self.endpoint = "tcp://127.0.0.1:%d" % args.port
        self.sent = 0
        self.replies = 0
        self.accepted = 0
        self.unexpected = 0
        self.lost = 0
        self.out_of_order = 0
        self.slowest_plain = 0.0
        self.plain = [self._socket(zmq.REQ) for _ in range(args.plain)]
        self.pipelining = [self._socket(zmq.DEALER) for _ in range(args.pipelining)]
        # Per pipelining peer: when each request in flight was sent, oldest first.
        self.in_flight = {id(peer): collections.deque() for peer in self.pipelining}
        self.asked_at = {}
        self.last_accepted = {}

    def _socket(self, kind):
        sock = self.context.socket(kind)
        sock.setsockopt(zmq.LINGER, 0)
        sock.connect(self.endpoint)
        return sock

    def _body(self):
        """The body of one request, of the flood's kind."""
        kind = self.args.kind
        if kind == "junk":
            return UNPARSEABLE
        guid = "flood-%s-%d" % (uuid.uuid4().hex[:12], self.sent)
        if kind == "heartbeat":
            return rpc.client_request(rpc.HEARTBEAT, guid)
        return rpc.client_request(rpc.NEW_CLIENT, guid, 7, rpc.OVERLAY_WORLD)

    def _send_plain(self, peer):
        peer.send(self._body())
        self.asked_at[id(peer)] = time.monotonic()
        self.sent += 1

    def _send_pipelined(self, peer):
        if self.args.kind == "junk":
            peer.send_multipart(MALFORMED[self.sent % len(MALFORMED)])
        else:
            peer.send_multipart([b"", self._body()])
        self.in_flight[id(peer)].append(time.monotonic())
        self.sent += 1

    def _took(self, reply, peer_key):
        self.replies += 1
        if self.args.kind != "register":
            return
        if reply == rpc.REFUSED:
            return
        if not reply.startswith(b"\x08\x00\x10\x01"):
            self.unexpected += 1
        else:
            self.accepted += 1
            # An accepted registration names its GUID, whose number tells the order it was sent in.
            number = int(reply.rsplit(b"-", 1)[1])
            if number < self.last_accepted.get(peer_key, -1):
                self.out_of_order += 1
            self.last_accepted[peer_key] = number

    def run(self, seconds):
        stop = []
        signal.signal(signal.SIGTERM, lambda *_: stop.append(True))
        poller = zmq.Poller()
        for peer in self.plain:
            self._send_plain(peer)
            poller.register(peer, zmq.POLLIN)
        for peer in self.pipelining:
            for _ in range(self.args.depth):
                self._send_pipelined(peer)
            poller.register(peer, zmq.POLLIN)
        end = time.monotonic() + seconds
        while not stop and time.monotonic() < end:
            for peer, _ in poller.poll(20):
                if peer.socket_type == zmq.REQ:
                    reply = peer.recv()
                    self.slowest_plain = max(self.slowest_plain, time.monotonic() - self.asked_at[id(peer)])
                    self._took(reply, id(peer))
                    self._send_plain(peer)
                    continue
                while True:
                    try:
                        frames = peer.recv_multipart(zmq.NOBLOCK)
                    except zmq.Again:
                        break
                    flight = self.in_flight[id(peer)]
                    if flight:
                        flight.popleft()
                    self._took(frames[-1], id(peer))
            now = time.monotonic()
            for peer in self.pipelining:
                flight = self.in_flight[id(peer)]
                while flight and now - flight[0] > self.args.lost:
                    flight.popleft()
                    self.lost += 1
                while len(flight) < self.args.depth:
                    self._send_pipelined(peer)
        for peer in self.plain + self.pipelining:
            peer.close()
        self.context.term()
        return {
            "sent": self.sent,
            "replies": self.replies,
            "accepted": self.accepted,
            "unexpected": self.unexpected,
            "lost": self.lost,
            "out_of_order": self.out_of_order,
            "slowest_plain": self.slowest_plain,
        }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=8307)
    parser.add_argument("--kind", choices=("register", "heartbeat", "junk"), default="register")
    parser.add_argument("--plain", type=int, default=0)
    parser.add_argument("--pipelining", type=int, default=0)
    parser.add_argument("--depth", type=int, default=20)
    parser.add_argument("--lost", type=float, default=2.0)
    parser.add_argument("--seconds", type=float, default=600.0)
    args = parser.parse_args()
    print(json.dumps(Flood(args).run(args.seconds)), flush=True)


if __name__ == "__main__":
    main()
