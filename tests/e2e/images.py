"""The headset window's image, captured with kest-capture and decoded here (8-bit RGB PNG)."""

import os
import struct
import subprocess
import zlib

from conftest import BIN_DIR


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def decode_png(data):
    """(width, height, rows): rows[y] is a bytes object of width * 3 RGB values."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, chunks = 8, []
    while at < len(data):
        (length,) = struct.unpack(">I", data[at : at + 4])
        chunks.append((data[at + 4 : at + 8], data[at + 8 : at + 8 + length]))
        at += 12 + length
    width, height, depth, colour = struct.unpack(">IIBB", dict(chunks)[b"IHDR"][:10])
    assert (depth, colour) == (8, 2)
    raw = zlib.decompress(b"".join(body for kind, body in chunks if kind == b"IDAT"))
    stride = width * 3
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1 : (y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - 3] if x >= 3 else 0
            up = previous[x]
            corner = previous[x - 3] if x >= 3 else 0
            if kind == 1:
                line[x] = (line[x] + left) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + up) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                line[x] = (line[x] + _paeth(left, up, corner)) & 0xFF
        rows.append(bytes(line))
        previous = line
    return width, height, rows


def capture(path):
    """Captures the headset window; returns a function (x, y) -> (r, g, b)."""
    result = subprocess.run(
        [os.path.join(BIN_DIR, "kest-capture"), str(path)], capture_output=True, text=True, timeout=30
    )
    assert result.returncode == 0, result.stderr
    width, height, rows = decode_png(open(path, "rb").read())
    pixel = lambda x, y: tuple(rows[y][x * 3 : x * 3 + 3])
    pixel.size = (width, height)
    return pixel


def eye_centres(pixel):
    """The pixels at the centres of the two eye areas of a side-by-side display."""
    width, height = pixel.size
    return [pixel(width // 4, height // 2), pixel(3 * width // 4, height // 2)]


def close(colour, expected, tolerance=24):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))
