#include <X11/Xlib.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "kest_platform/x11.h"
#include "user_state.h"

namespace kest::platform {

namespace {

std::atomic<Display*> display{nullptr};
// Set once the X server has gone away; the connection is never used again.
std::atomic<bool> connectionLost{false};
std::atomic<bool> lossTaken{false};

// Xlib's default handler ends the process on any protocol error; a request that fails (reading pixels of a
// window that is not shown, focusing a window a window manager has not mapped yet) is reported by the call
// that made it instead.
int IgnoreXError(Display*, XErrorEvent*) {
    return 0;
}

// Xlib calls this on whichever thread found the connection broken, holding the display's lock, so it only
// marks the loss; the windowing layer then closes every window (DispatchX11Events). Xlib's own handlers would
// end the process from inside a library call instead.
int MarkConnectionLost(Display*) {
    connectionLost.store(true);
    return 0;
}

// Returning lets the call that met the loss fail; the connection is dead from then on, and every later call
// on it returns at once.
void KeepRunning(Display*, void*) {}

// Xlib has one I/O error handler for the whole process: whichever connection meets the loss first, the server
// is gone for all of them.
void HandleConnectionLoss() {
    static std::once_flag installed;
    std::call_once(installed, [] { XSetIOErrorHandler(MarkConnectionLost); });
}

} // namespace

void GuardX11Connection(Display* connection, void (*lost)(Display*, void*), void* context) {
    HandleConnectionLoss();
    XSetIOErrorExitHandler(connection, lost, context);
}

void CloseGuardedX11Connection(Display* connection) {
    if (!connectionLost.load()) {
        XCloseDisplay(connection);
        return;
    }
    // Kept reachable here, in a library that stays loaded, so that it is not reported as a leak.
    static std::mutex keeping;
    static auto* dead = new std::vector<Display*>;
    std::lock_guard lock(keeping);
    dead->push_back(connection);
}

Display* X11Display() {
    static std::once_flag opened;
    std::call_once(opened, [] {
        XInitThreads();
        Display* connection = XOpenDisplay(nullptr);
        if (connection != nullptr) {
            XSetErrorHandler(IgnoreXError);
            HandleConnectionLoss();
            XSetIOErrorExitHandler(connection, KeepRunning, nullptr);
        }
        display.store(connection);
    });
    return connectionLost.load() ? nullptr : display.load();
}

namespace win32 {

Display* OpenedX11Display() {
    return connectionLost.load() ? nullptr : display.load();
}

bool X11ConnectionLost() {
    return connectionLost.load();
}

bool TakeX11ConnectionLoss() {
    return connectionLost.load() && !lossTaken.exchange(true);
}

int X11ConnectionFd(Display* connection) {
    return ConnectionNumber(connection);
}

const X11Atoms& Atoms(Display* connection) {
    static X11Atoms atoms;
    static std::once_flag interned;
    std::call_once(interned, [connection] {
        atoms.wmProtocols = XInternAtom(connection, "WM_PROTOCOLS", False);
        atoms.wmDeleteWindow = XInternAtom(connection, "WM_DELETE_WINDOW", False);
        atoms.netWmName = XInternAtom(connection, "_NET_WM_NAME", False);
        atoms.utf8String = XInternAtom(connection, "UTF8_STRING", False);
    });
    return atoms;
}

} // namespace win32

} // namespace kest::platform
