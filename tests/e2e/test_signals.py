"""Stopping a running compositor with a signal."""

import signal

import pytest

from conftest import PORTS, port_is_free


# SIGQUIT (Ctrl+\) stands for Ctrl+Break.
@pytest.mark.parametrize("number", [signal.SIGTERM, signal.SIGINT, signal.SIGQUIT])
def test_signal_ends_the_process_in_order(start_compositor, number):
    compositor = start_compositor()
    compositor.wait_until_serving()

    compositor.signal(number)
    status = compositor.finish()

    assert status == 0, compositor.stderr
    assert "Done." in compositor.stdout
    for port in PORTS:
        assert port_is_free(port)


def test_signal_while_requests_arrive(start_compositor):
    """Wherever the signal lands, no thread fails: the process still ends in order."""
    import zmq

    compositor = start_compositor()
    compositor.wait_until_serving()
    context = zmq.Context.instance()
    clients = []
    for port in PORTS:
        sock = context.socket(zmq.REQ)
        sock.setsockopt(zmq.LINGER, 0)
        sock.connect("tcp://127.0.0.1:%d" % port)
        clients.append(sock)
    try:
        for _ in range(20):
            for sock in clients:
                sock.send(b"\xff")
                assert sock.poll(5000) and sock.recv() == b""
        for sock in clients:
            sock.send(b"\xff")
        compositor.signal(signal.SIGINT)
        status = compositor.finish()
    finally:
        for sock in clients:
            sock.close()

    assert status == 0, compositor.stderr
    assert "Done." in compositor.stdout
    assert "Endpoint" not in compositor.stderr
    for port in PORTS:
        assert port_is_free(port)
