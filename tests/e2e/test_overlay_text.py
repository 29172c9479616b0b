"""The overlay text's font: the generated font loads at start without an error; a font file that cannot be
loaded is reported once, and the compositor runs on with the same image."""

import os
import subprocess
import zlib

from conftest import BIN_DIR
from test_headset_window import assert_ended_in_order, find_window, png_chunks

FONT_ERROR = "Could not load the sprite font "


def capture_rows(tmp_path, name):
    output = tmp_path / name
    result = subprocess.run(
        [os.path.join(BIN_DIR, "kest-capture"), str(output)], capture_output=True, text=True, timeout=30
    )
    assert result.returncode == 0, result.stderr
    chunks = list(png_chunks(output.read_bytes()))
    return zlib.decompress(b"".join(body for kind, body in chunks if kind == b"IDAT"))


def run_and_capture(start_compositor, tmp_path, name):
    """Starts a compositor, captures its window, ends it with Escape; returns its image rows and stderr."""
    compositor = start_compositor()
    compositor.wait_until_serving()
    window = find_window(compositor)
    rows = capture_rows(tmp_path, name)
    subprocess.run(["xdotool", "key", "--window", window, "Escape"], capture_output=True, timeout=10)
    assert_ended_in_order(compositor)
    return rows, compositor.stderr


def test_a_font_that_cannot_be_loaded_is_reported_once_and_changes_nothing(start_compositor, tmp_path):
    with_font, errors = run_and_capture(start_compositor, tmp_path, "with_font.png")
    assert FONT_ERROR not in errors, errors

    config = tmp_path / "Kest" / "KestVR.config"
    config.parent.mkdir(parents=True, exist_ok=True)
    config.write_text("EMULATOR_FONT_SPRITE_PATH assets\\missing.spritefont\n")
    without_font, errors = run_and_capture(start_compositor, tmp_path, "without_font.png")
    expected = FONT_ERROR + os.path.realpath(BIN_DIR) + "/assets\\missing.spritefont: BinaryReader"
    assert [line for line in errors.splitlines() if FONT_ERROR in line] == [expected], errors
    assert without_font == with_font
