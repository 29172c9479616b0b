// Finding a top-level X window by its title.
#pragma once

#include <X11/Xlib.h>

#include <string>

// The first viewable window under root whose title (_NET_WM_NAME, else WM_NAME) equals title; 0 when none.
Window FindWindowByTitle(Display* display, const std::string& title);
