/*
 * Searches the X window tree for a viewable window whose title matches exactly. FindWindowByTitle
 * starts at the default root, and Search walks children depth first, stopping at the first match.
 * Search descends while depth is below 4, so it also finds windows a window manager has placed
 * inside its frame. TitleOf prefers the UTF-8 _NET_WM_NAME and falls back to WM_NAME.
 */
#include "find_window.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace {

std::string TitleOf(Display* display, Window window) {
    const Atom netWmName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8String = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, netWmName, 0, 1024, False, utf8String, &type, &format, &count,
                           &remaining, &data) == Success &&
        data) {
        std::string title(reinterpret_cast<const char*>(data), count);
        XFree(data);
        // Only a UTF8_STRING value is used; a property of another type falls through to WM_NAME.
        if (type == utf8String) {
            return title;
        }
    }
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name) {
        std::string title(name);
        XFree(name);
        return title;
    }
    return {};
}

bool IsShown(Display* display, Window window) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

Window Search(Display* display, Window parent, const std::string& title, int depth) {
    Window root = 0;
    Window parentOfParent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &parentOfParent, &children, &count)) {
        return 0;
    }
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        // A window that has the title but is not viewable is searched into rather than taken.
        if (TitleOf(display, children[i]) == title && IsShown(display, children[i])) {
            found = children[i];
        } else if (depth < 4) {
            // A window manager puts the window inside its frame.
            found = Search(display, children[i], title, depth + 1);
        }
    }
    if (children) {
        XFree(children);
    }
    return found;
}

} // namespace

Window FindWindowByTitle(Display* display, const std::string& title) {
    return Search(display, DefaultRootWindow(display), title, 0);
}
