"""A port taken at start-up: the console prompt, and giving up after the third confirmation."""

import signal

import pytest

from conftest import CAUTION, COMMAND_PORT, PORTS, PROMPT, REQUEST_PORT, hold_port, port_is_free


@pytest.mark.parametrize(
    "held_port, stdin_data, prompts",
    [
        # A letter retries without counting; each newline counts.
        (COMMAND_PORT, b"x\n\n\n", 4),
        # Closed standard input confirms at once, so the process cannot wait forever.
        (REQUEST_PORT, b"", 3),
    ],
)
def test_taken_port_prompts_until_third_confirmation(start_compositor, held_port, stdin_data, prompts):
    holder = hold_port(held_port)
    try:
        compositor = start_compositor(stdin_data=stdin_data)
        status = compositor.finish()
    finally:
        holder.close()

    assert status == 0, compositor.stderr
    assert compositor.stdout == (CAUTION + PROMPT) * prompts + "Done."
    for port in PORTS:
        assert port_is_free(port)


def test_port_freed_at_the_prompt_lets_start_up_go_on(start_compositor):
    holder = hold_port(COMMAND_PORT)
    compositor = start_compositor()
    try:
        prompt = compositor.process.stdout.read(len(CAUTION + PROMPT))
        assert prompt.decode() == CAUTION + PROMPT
    finally:
        holder.close()
    compositor.process.stdin.write(b"\n")
    compositor.process.stdin.flush()
    compositor.wait_until_serving()

    compositor.signal(signal.SIGTERM)
    status = compositor.finish()
    assert status == 0, compositor.stderr
    assert "Done." in compositor.stdout
    for port in PORTS:
        assert port_is_free(port)
