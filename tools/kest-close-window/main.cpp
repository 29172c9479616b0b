// kest-close-window WINDOW-ID: sends the window the WM_DELETE_WINDOW request of the WM_PROTOCOLS protocol,
// which is what a window manager sends when its close button is pressed.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: kest-close-window WINDOW-ID\n", stderr);
        return 2;
    }
    char* end = nullptr;
    const Window window = static_cast<Window>(std::strtoul(argv[1], &end, 0));
    if (!end || *end != '\0' || window == 0) {
        std::fprintf(stderr, "kest-close-window: not a window id: %s\n", argv[1]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fputs("kest-close-window: cannot open the X display\n", stderr);
        return 1;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
    return sent ? 0 : 1;
}
