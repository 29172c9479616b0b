"""Requests that are not what the endpoints expect leave both of them serving."""

import signal

import pytest
import zmq

from conftest import PORTS, port_is_free, request

UNPARSEABLE = b"\xff\xff\xff"


def abandoned_request(port, frames):
    """A client that sends and goes away without reading the reply."""
    sock = zmq.Context.instance().socket(zmq.REQ)
    sock.setsockopt(zmq.LINGER, 1000)
    sock.connect("tcp://127.0.0.1:%d" % port)
    sock.send_multipart(frames)
    sock.close()


@pytest.mark.parametrize("port", PORTS)
def test_odd_requests_leave_endpoints_serving(start_compositor, port):
    compositor = start_compositor()
    compositor.wait_until_serving()

    # Each request gets exactly one reply; an unparseable first frame gets an empty one.
    assert request(port, [UNPARSEABLE, b"second frame"]) == [b""]
    assert request(port, [UNPARSEABLE, b"", b"\x00third\x00"]) == [b""]
    assert request(port, [UNPARSEABLE]) == [b""]
    abandoned_request(port, [UNPARSEABLE])

    for other in PORTS:
        assert request(other, [UNPARSEABLE]) == [b""], "endpoint %d stopped answering" % other
    assert compositor.running()

    compositor.signal(signal.SIGTERM)
    status = compositor.finish()
    assert status == 0, compositor.stderr
    assert "Done." in compositor.stdout
    assert "Endpoint" not in compositor.stderr
    for other in PORTS:
        assert port_is_free(other)
