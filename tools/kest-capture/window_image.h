// Reading what a window (or the root window) shows, as 8-bit RGB rows.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <vector>

struct RgbImage {
    unsigned int width = 0;
    unsigned int height = 0;
    std::vector<uint8_t> rgb; // rows of width * 3 bytes, top row first
};

// False when the window cannot be read (not viewable, gone, or an unusual visual).
bool ReadWindowImage(Display* display, Window window, RgbImage& image);
