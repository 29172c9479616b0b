"""The compositor's RPC messages written and read by hand, so that tests see the exact bytes."""

NEW_CLIENT, HEARTBEAT, START_CALIBRATION, GET_VARIABLE, SET_VARIABLE, FRAME_HANDOFF = range(6)
BASE, OVERLAY_WORLD, OVERLAY_SCREEN, DIAGNOSTIC = 0, 0x10000, 0x20000, 0x30000
HANDLE_MOUNT, HANDLE_UNMOUNT, DO_CALIBRATION = range(3)

REFUSED = b"\x08\x00\x10\x00\x20\x01"


def varint(value):
    value &= (1 << 64) - 1  # negative int32 values take ten bytes
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        if value:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def field_varint(number, value):
    return varint(number << 3) + varint(value)


def field_bytes(number, data):
    return varint((number << 3) | 2) + varint(len(data)) + data


def client_request(message_type=None, guid=None, version=None, client_type=None):
    """A CompositorClientRequest with only the given fields set."""
    out = b""
    if message_type is not None:
        out += field_varint(1, message_type)
    if guid is not None:
        out += field_bytes(2, guid if isinstance(guid, bytes) else guid.encode())
    if version is not None:
        out += field_varint(5, version)
    if client_type is not None:
        out += field_varint(6, client_type)
    return out


def accepted(guid):
    data = guid if isinstance(guid, bytes) else guid.encode()
    return b"\x08\x00\x10\x01" + field_bytes(3, data)


def command(kind=None):
    return b"" if kind is None else field_varint(1, kind)
