"""Peers that send junk, huge frames or malformed envelopes cost their own connection and nothing else."""

import random
import signal
import socket
import time

import pytest
import zmq

from conftest import PORTS, REQUEST_PORT, port_is_free, request

UNPARSEABLE = b"\xff\xff\xff"


def send_raw(port, data):
    """Writes bytes straight onto a TCP connection to the port and leaves."""
    with socket.create_connection(("127.0.0.1", port), timeout=5) as raw:
        try:
            raw.sendall(data)
            # Give the endpoint time to read it before the connection goes.
            raw.settimeout(0.5)
            raw.recv(4096)
        except OSError:
            pass


def resident_bytes(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    raise AssertionError("no VmRSS for %d" % pid)


def settled_resident_bytes(pid):
    """Resident memory once start-up has stopped growing it: two readings half a second apart within 2 MiB."""
    last = resident_bytes(pid)
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        time.sleep(0.5)
        now = resident_bytes(pid)
        if abs(now - last) < (2 << 20):
            return now
        last = now
    return last


def stop_in_order(compositor):
    assert compositor.running()
    compositor.signal(signal.SIGTERM)
    status = compositor.finish()
    assert status == 0, compositor.stderr
    assert "Done." in compositor.stdout
    for port in PORTS:
        assert port_is_free(port)


ZMTP3_GREETING = b"\xff" + b"\x00" * 8 + b"\x7f" + b"\x03\x00" + b"NULL".ljust(20, b"\x00") + b"\x00" * 32

JUNK = {
    # A ZMTP/1.0 frame announcing 2^63 bytes.
    "huge_frame_length": bytes.fromhex("ff7fffffffffffffff00"),
    "random_4k_a": random.Random(1).randbytes(4096),
    "random_4k_b": random.Random(2).randbytes(4096),
    # A ZMTP/3.0 greeting, then a command frame announcing 2^62 bytes.
    "greeting_then_huge_command": ZMTP3_GREETING + b"\x06" + (1 << 62).to_bytes(8, "big"),
}


@pytest.mark.parametrize("name", sorted(JUNK))
def test_junk_on_either_port_leaves_both_endpoints_answering(start_compositor, name):
    compositor = start_compositor()
    compositor.wait_until_serving()

    for port in PORTS:
        send_raw(port, JUNK[name])
    for port in PORTS:
        assert request(port, [UNPARSEABLE]) == [b""], "endpoint %d stopped answering" % port
    stop_in_order(compositor)


def test_oversized_request_is_refused_without_taking_its_memory(start_compositor):
    compositor = start_compositor()
    compositor.wait_until_serving()
    before = settled_resident_bytes(compositor.pid)

    sock = zmq.Context.instance().socket(zmq.REQ)
    sock.setsockopt(zmq.LINGER, 0)
    sock.connect("tcp://127.0.0.1:%d" % REQUEST_PORT)
    try:
        sock.send(b"\x00" * (64 << 20))
        # The endpoint drops the connection rather than answer.
        assert not sock.poll(3000)
    finally:
        sock.close()

    grown = resident_bytes(compositor.pid) - before
    assert grown < (32 << 20), "resident memory grew by %d bytes" % grown
    assert request(REQUEST_PORT, [UNPARSEABLE]) == [b""]
    stop_in_order(compositor)


# What peers that do not speak REQ may send; none of it is a request.
MALFORMED = [
    [b"no delimiter"],
    [b"no delimiter", b"second frame"],
    [b""],
    [b"routing", b""],
]


@pytest.mark.parametrize("port", PORTS)
def test_bad_envelopes_of_departed_peers_cost_no_honest_reply(start_compositor, port):
    compositor = start_compositor()
    compositor.wait_until_serving()
    context = zmq.Context.instance()

    answered = 0
    for i in range(20):
        bad = context.socket(zmq.DEALER)
        bad.setsockopt(zmq.LINGER, 1000)
        bad.connect("tcp://127.0.0.1:%d" % port)
        bad.send_multipart(MALFORMED[i % len(MALFORMED)])
        bad.close()
        if request(port, [UNPARSEABLE]) == [b""]:
            answered += 1
    assert answered == 20
    stop_in_order(compositor)
