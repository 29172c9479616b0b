// Layer-internal: what the graphics layer needs of the windowing layer to present into a window.
#pragma once

#include "../windef.h"

typedef struct _XDisplay Display;

namespace kest::platform {

// The process's X connection (opened on first use, with XInitThreads called before it), or null when no X
// display can be opened or the X server has gone away.
Display* X11Display();

// For a part of the process with an X connection of its own (a simulated display's window): when the X server
// goes, Xlib would end the process from inside the call that met the loss. After this, that call fails and
// returns instead, `lost` runs on its thread (inside Xlib, holding the connection's lock: it may only take
// note), and the windowing layer treats the server as gone, as if its own connection had met the loss.
void GuardX11Connection(Display* connection, void (*lost)(Display* connection, void* context), void* context);
// Closes a guarded connection. One that met the loss is kept, dead, for the rest of the process instead:
// closing it would wait for a lock that Xlib never gives back.
void CloseGuardedX11Connection(Display* connection);

// The X window behind an HWND, or 0 when the handle names no window of this process.
unsigned long X11WindowOf(HWND window);

// The client-area size of a window in pixels; false when the handle names no window.
bool X11ClientSize(HWND window, UINT& width, UINT& height);

} // namespace kest::platform
