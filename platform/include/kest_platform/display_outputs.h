// Layer-internal: the display outputs of the X server as RandR reports them, read in one place for full
// screen, present pacing and display discovery.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kest::platform {

struct DisplayOutput {
    std::string name;       // RandR's output name ("screen" on Xvfb, "DP-1", "HDMI-0"...)
    bool connected = false; // a display is attached
    // The desktop rectangle the output's CRTC scans out; empty (0 x 0) when the output drives no CRTC.
    int x = 0;
    int y = 0;
    unsigned width = 0;
    unsigned height = 0;
    double refreshHz = 0.0;    // of the CRTC's current mode; 0 when unknown
    std::vector<uint8_t> edid; // the output's "EDID" property, empty when it has none
    bool primary = false;

    bool Active() const { return width != 0 && height != 0; }
    bool Contains(int px, int py) const {
        return Active() && px >= x && py >= y && px < x + static_cast<int>(width) &&
               py < y + static_cast<int>(height);
    }
};

// The outputs in RandR's order; empty without an X display or RandR.
std::vector<DisplayOutput> DisplayOutputs();

// The active output that shows a point of the screen, if any.
bool DisplayOutputAt(int x, int y, DisplayOutput& output);

// Where DisplayOutputs() reads from. Tests put a fixture topology in place of the X server's; an empty
// function goes back to RandR.
using DisplayOutputSource = std::function<std::vector<DisplayOutput>()>;
void SetDisplayOutputSource(DisplayOutputSource source);

} // namespace kest::platform
