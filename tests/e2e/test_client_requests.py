"""Replies and log lines of every kind of client request and command, and the registry's rules as a client
sees them through its shared-memory names."""

import contextlib
import os
import signal
import stat
import struct
import time

import pytest

import rpc
from conftest import COMMAND_PORT, REQUEST_PORT, request

SHM = "/dev/shm"


def guid(tag):
    return "e2e-%d-%s" % (os.getpid(), tag)


def ask(data, port=REQUEST_PORT):
    reply = request(port, [data])
    assert reply is not None, "no reply"
    assert len(reply) == 1
    return reply[0]


def shm_names(prefix):
    return sorted(name for name in os.listdir(SHM) if name.startswith(prefix))


def stop(compositor):
    compositor.signal(signal.SIGTERM)
    assert compositor.finish() == 0, compositor.stderr


@pytest.fixture
def compositor(start_compositor):
    process = start_compositor()
    process.wait_until_serving()
    return process


def test_registration_heartbeat_and_frame_handoff(compositor):
    old, other, new = guid("old"), guid("other"), guid("new")
    assert ask(rpc.client_request(rpc.NEW_CLIENT, old, 3)) == rpc.accepted(old)
    assert ask(rpc.client_request(rpc.NEW_CLIENT, old, 3)) == rpc.accepted(old), "again: a refresh"
    # Below version 7 a second client is refused while the first holds the exclusive place; 7 is never refused.
    assert ask(rpc.client_request(rpc.NEW_CLIENT, other, 6)) == rpc.REFUSED
    assert ask(rpc.client_request(rpc.NEW_CLIENT, new, 7, rpc.OVERLAY_WORLD)) == rpc.accepted(new)
    assert shm_names(other) == []

    assert ask(rpc.client_request(rpc.HEARTBEAT, old)) == b"\x08\x01\x10\x01"
    assert ask(rpc.client_request(rpc.HEARTBEAT, other)) == b"\x08\x01\x10\x00\x20\x02"
    assert ask(rpc.client_request(rpc.FRAME_HANDOFF, new)) == b"\x08\x05\x10\x01"
    assert ask(rpc.client_request(rpc.FRAME_HANDOFF, "")) == b"\x08\x05\x10\x01", "names the exclusive client"
    assert ask(rpc.client_request(rpc.FRAME_HANDOFF, other)) == b"\x08\x05\x10\x00\x20\x02"
    # A type the schema does not know reads as NEW_CLIENT.
    assert ask(rpc.field_varint(1, 9) + rpc.field_bytes(2, new.encode()) + rpc.field_varint(5, 7)) == rpc.accepted(new)

    stop(compositor)
    out, err = compositor.stdout, compositor.stderr
    assert out.count("REPORT: New client accepted %s\n" % old) == 2
    assert "REPORT: Denied incoming connection %s\n" % other in out
    assert "Could not register" not in err, "an exclusive refusal is no error"
    assert "REPORT: received HEARTBEAT from non-current client: %s REJECTED\n" % other in out
    assert "REPORT: received FRAME_HANDOFF from non-current client: %s REJECTED\n" % other in out
    assert out.count("REJECTED") == 2
    assert err.count("!! You are not using the latest client, which means !!") == 1
    assert shm_names(guid("")) == [], "every name is removed at exit"


def test_calibration_variables_commands_and_junk(compositor):
    assert ask(rpc.client_request(rpc.START_CALIBRATION)) == b"\x10\x01"
    assert ask(rpc.client_request(rpc.GET_VARIABLE)) == b"\x10\x00\x20\x0f"
    assert ask(rpc.client_request(rpc.SET_VARIABLE)) == b"\x10\x00\x20\x0f"
    assert ask(b"\x08") == b"", "ends inside a field"
    for kind in (None, rpc.HANDLE_MOUNT, rpc.HANDLE_UNMOUNT):
        assert ask(rpc.command(kind), COMMAND_PORT) == b""
    assert ask(rpc.command(rpc.DO_CALIBRATION), COMMAND_PORT) == b"\x08\x01"
    assert ask(b"\x0a\xff", COMMAND_PORT) == b""

    stop(compositor)
    out, err = compositor.stdout, compositor.stderr
    assert "REPORT: start calibration message received\n" in out
    assert err.count("ERROR: unrecognized RPC message type received\n") == 2
    assert "ERROR parsing RPC message to request protobuf\n" in err
    assert "ERROR parsing RPC message to command protobuf\n" in err


def hostile_guids():
    """(GUID sent, as the log shows it, why it is refused). Each piece a separator could cut off carries this
    process's own prefix, so that any name made of a GUID, or of a piece of one, is found by it."""
    mine = guid("")
    long_guid = mine + "long-" + "x" * 200
    return [
        ((mine + "slash/" + mine + "x").encode(), mine + "slash/" + mine + "x", "'/'"),
        ((mine + "back\\" + mine + "x").encode(), mine + "back\\" + mine + "x", "'\\'"),
        ((mine + "ctl").encode() + b"\x01\n", mine + "ctl\\x01\\x0A", "printable"),
        ((mine + "utf8-").encode() + b"\xc3\xa9", mine + "utf8-\\xC3\\xA9", "printable"),
        (long_guid.encode(), long_guid[:128] + "...", "128"),
    ]


def held_names(pid):
    """The names in /dev/shm of the objects the process holds open, whatever they are called."""
    held = set()
    for fd in os.listdir("/proc/%d/fd" % pid):
        with contextlib.suppress(OSError):
            status = os.stat("/proc/%d/fd/%s" % (pid, fd))
            held.add((status.st_dev, status.st_ino))
    names = set()
    for name in os.listdir(SHM):
        # Another program's name can go at any moment.
        with contextlib.suppress(OSError):
            status = os.stat(os.path.join(SHM, name), follow_symlinks=False)
            if (status.st_dev, status.st_ino) in held:
                names.add(name)
    return names


def test_hostile_guids_are_refused_and_create_nothing(compositor):
    hostile = hostile_guids()
    held = held_names(compositor.pid)
    for raw, _, _ in hostile:
        assert ask(rpc.client_request(rpc.NEW_CLIENT, raw, 7)) == rpc.REFUSED
    # Other programs make and remove names in /dev/shm meanwhile: only this test's and the compositor's count.
    assert [name for name in os.listdir(SHM) if guid("") in name] == []
    assert held_names(compositor.pid) == held

    stop(compositor)
    for _, shown, reason in hostile:
        assert "REPORT: Denied incoming connection %s\n" % shown in compositor.stdout
        line = next(l for l in compositor.stderr.splitlines() if l.startswith("Could not register client " + shown))
        assert reason in line


@contextlib.contextmanager
def squatter(name, content):
    """A file under a client's object name, made by someone else; it must come through untouched."""
    path = os.path.join(SHM, name)
    with open(path, "wb") as holder:
        holder.write(content)
    try:
        yield
        with open(path, "rb") as holder:
            assert holder.read() == content
    finally:
        os.unlink(path)


def test_a_name_that_exists_refuses_the_registration_and_stays(compositor):
    taken = guid("taken")
    with squatter(taken + "_shm", b"mine"):
        assert ask(rpc.client_request(rpc.NEW_CLIENT, taken, 7)) == rpc.REFUSED
    # A texture name that is taken: the records made before it are removed again.
    texture = guid("texture")
    with squatter(texture + "_right1", b"junk"):
        assert ask(rpc.client_request(rpc.NEW_CLIENT, texture, 6)) == rpc.REFUSED
        assert shm_names(texture) == [texture + "_right1"]

    # The GUIDs "a" and "a_dist" would share "a_dist_shm".
    first = guid("a")
    assert ask(rpc.client_request(rpc.NEW_CLIENT, first + "_dist", 7)) == rpc.accepted(first + "_dist")
    assert ask(rpc.client_request(rpc.NEW_CLIENT, first, 6)) == rpc.REFUSED
    own = [first + "_dist" + suffix for suffix in ("_left0", "_left1", "_right0", "_right1", "_shm")]
    assert shm_names(first + "_") == own
    # The failed registrations took no exclusive place.
    assert ask(rpc.client_request(rpc.NEW_CLIENT, guid("b"), 6)) == rpc.accepted(guid("b"))
    stop(compositor)
    assert "Could not register client %s: Shared memory %s_shm exists already" % (taken, taken) in compositor.stderr


def read_shm(name):
    path = os.path.join(SHM, name)
    mode = stat.S_IMODE(os.stat(path).st_mode)
    with open(path, "rb") as f:
        return mode, f.read()


@pytest.mark.parametrize("version,size,frame_sync,distortion", [(3, 160, None, True), (4, 192, 186, True), (7, 192, 186, False)])
def test_record_files_and_the_stale_drop(compositor, version, size, frame_sync, distortion):
    client = guid("record%d" % version)
    now = time.clock_gettime_ns(time.CLOCK_MONOTONIC)
    assert ask(rpc.client_request(rpc.NEW_CLIENT, client, version)) == rpc.accepted(client)

    for texture in ("_left0", "_left1", "_right0", "_right1"):
        assert stat.S_IMODE(os.stat(os.path.join(SHM, client + texture)).st_mode) == 0o600
    mode, record = read_shm(client + "_shm")
    assert mode == 0o600 and len(record) == size
    assert record[0] == 2 and record[1] == 2
    right = 88 if size == 160 else 104
    for eye in (16, right):
        index, number, stamp = struct.unpack_from("<BxxxxxxxQq", record, eye)
        assert (index, number) == (0, 0)
        assert abs(stamp - (now - 10_000_000_000)) < 5_000_000_000, "ten seconds before creation"
        assert struct.unpack_from("<4f", record, eye + 48) == (0.0, 0.0, 0.0, 1.0)
    if frame_sync is not None:
        assert record[frame_sync] == 1
    if distortion:
        assert read_shm(client + "_dist_shm") == (0o600, bytes(36))
    else:
        assert not os.path.exists(os.path.join(SHM, client + "_dist_shm"))

    # No heartbeat: dropped after 1500 ms, with its names.
    deadline = time.monotonic() + 10
    while shm_names(client) and time.monotonic() < deadline:
        time.sleep(0.1)
    assert shm_names(client) == []
    assert ask(rpc.client_request(rpc.HEARTBEAT, client)) == b"\x08\x01\x10\x00\x20\x02"
    stop(compositor)
    assert "REPORT: dropping stale client: %s\n" % client in compositor.stdout


def test_empty_request_registers_the_empty_guid(compositor):
    # Zero bytes: NEW_CLIENT, empty GUID, version 3, BASE. Its names are the suffixes alone.
    assert ask(b"") == rpc.accepted("")
    assert os.path.exists(os.path.join(SHM, "_shm"))
    assert os.path.exists(os.path.join(SHM, "_dist_shm"))
    # The empty GUID holds no exclusive place.
    assert ask(rpc.client_request(rpc.NEW_CLIENT, guid("after"), 3)) == rpc.accepted(guid("after"))
    stop(compositor)
    assert not os.path.exists(os.path.join(SHM, "_shm"))
