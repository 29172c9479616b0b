"""Start-up without a usable headset ends at once, leaving nothing bound."""

import pytest

from conftest import PORTS, port_is_free


@pytest.mark.parametrize("switch", ["KEST_SIM_HEADSET_MISSING", "KEST_SIM_HEADSET_INIT_FAILS"])
def test_headset_failure_ends_start_up(start_compositor, switch):
    compositor = start_compositor(env={switch: "1"})
    status = compositor.finish()

    assert status == 0, compositor.stderr
    assert "Could not initialise headset interface" in compositor.stderr
    assert "Done." in compositor.stdout
    for port in PORTS:
        assert port_is_free(port)
