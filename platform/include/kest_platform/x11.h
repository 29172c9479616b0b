// Layer-internal: what the graphics layer needs of the windowing layer to present into a window.
#pragma once

#include "../windef.h"

typedef struct _XDisplay Display;

namespace kest::platform {

// The process's X connection (opened on first use, with XInitThreads called before it), or null when no X
// display can be opened or the X server has gone away.
Display* X11Display();

// The X window behind an HWND, or 0 when the handle names no window of this process.
unsigned long X11WindowOf(HWND window);

// The client-area size of a window in pixels; false when the handle names no window.
bool X11ClientSize(HWND window, UINT& width, UINT& height);

} // namespace kest::platform
