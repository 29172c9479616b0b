/*
 * Opens an X window on a 24-bit true-colour visual with a shared-memory image attached through
 * MIT-SHM, and shows each packed R, G, B, A frame by copying its rows into that segment and
 * putting the image. Open builds every X resource into Impl, which owns them and frees them on any
 * early failure or at destruction; Show may only be called on a window Open returned. Each Show
 * first makes a round trip to the server, then writes the segment, then puts it without waiting.
 */
#include "x_image_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>

namespace kest_floor {
namespace {

// One row of pixels with red and blue exchanged, word by word: with the count in a local and nothing else
// read through memory in the loop, the compiler vectorises it.
void SwapRedBlue(const uint8_t* source, uint8_t* target, uint32_t width) {
    for (uint32_t column = 0; column < width; ++column) {
        uint32_t pixel;
        std::memcpy(&pixel, source + size_t(column) * 4, 4);
        // Keeps bytes 1 and 3 and exchanges bytes 0 and 2: on a little-endian host, bytes 11 22 33
        // 44 load as 0x44332211, become 0x44112233 and are stored as 33 22 11 44.
        pixel = (pixel & 0xff00ff00u) | ((pixel >> 16) & 0xffu) | ((pixel & 0xffu) << 16);
        std::memcpy(target + size_t(column) * 4, &pixel, 4);
    }
}

} // namespace

struct XImageWindow::Impl {
    Display* display = nullptr;
    Window window = 0;
    GC gc = nullptr;
    XImage* image = nullptr;
    XShmSegmentInfo segment{};
    bool attached = false;
    uint32_t width = 0;
    uint32_t height = 0;
    bool swapRedBlue = true; // the window keeps B, G, R in memory order

    ~Impl() {
        if (display == nullptr) {
            return;
        }
        if (attached) {
            // The server lets go of the segment before the client detaches it.
            XShmDetach(display, &segment);
        }
        if (image != nullptr) {
            // XDestroyImage would otherwise free the data pointer, which points at the shmat
            // mapping rather than heap memory.
            image->data = nullptr;
            XDestroyImage(image);
        }
        if (segment.shmaddr != nullptr) {
            shmdt(segment.shmaddr);
        }
        if (gc != nullptr) {
            XFreeGC(display, gc);
        }
        if (window != 0) {
            XDestroyWindow(display, window);
        }
        XCloseDisplay(display);
    }
};

std::unique_ptr<XImageWindow> XImageWindow::Open(uint32_t width, uint32_t height, const std::string& title,
                                                 std::string& error) {
    auto p = std::make_unique<Impl>();
    p->width = width;
    p->height = height;
    p->display = XOpenDisplay(nullptr);
    if (p->display == nullptr) {
        error = "no X display";
        // Returning drops p, and ~Impl releases whatever was created so far.
        return nullptr;
    }
    if (!XShmQueryExtension(p->display)) {
        error = "the X server has no MIT-SHM";
        return nullptr;
    }
    const int screen = DefaultScreen(p->display);
    XVisualInfo visual{};
    if (!XMatchVisualInfo(p->display, screen, 24, TrueColor, &visual)) {
        error = "no 24-bit true-colour visual";
        return nullptr;
    }
    // Only a visual with red in the lowest byte and a little-endian image order matches the
    // frame's R, G, B memory order; any other layout is treated as B, G, R.
    p->swapRedBlue = !(visual.red_mask == 0xff && ImageByteOrder(p->display) == LSBFirst);
    XSetWindowAttributes attributes{};
    attributes.colormap =
        XCreateColormap(p->display, RootWindow(p->display, screen), visual.visual, AllocNone);
    attributes.background_pixel = 0;
    attributes.border_pixel = 0;
    p->window =
        XCreateWindow(p->display, RootWindow(p->display, screen), 0, 0, width, height, 0, 24, InputOutput,
                      visual.visual, CWColormap | CWBackPixel | CWBorderPixel, &attributes);
    XStoreName(p->display, p->window, title.c_str());
    XMapWindow(p->display, p->window);
    p->gc = XCreateGC(p->display, p->window, 0, nullptr);
    p->image = XShmCreateImage(p->display, visual.visual, 24, ZPixmap, nullptr, &p->segment, width, height);
    // Show copies 4 bytes per pixel, so a 24-bit visual must still pack each pixel into 32 bits.
    if (p->image == nullptr || p->image->bits_per_pixel != 32) {
        error = "no 32-bit shared-memory image";
        return nullptr;
    }
    // Sized by bytes_per_line, since the server's row pitch can exceed width times 4.
    p->segment.shmid = shmget(IPC_PRIVATE, size_t(p->image->bytes_per_line) * height, IPC_CREAT | 0600);
    if (p->segment.shmid < 0) {
        error = "no shared-memory segment";
        return nullptr;
    }
    p->segment.shmaddr = static_cast<char*>(shmat(p->segment.shmid, nullptr, 0));
    p->image->data = p->segment.shmaddr;
    p->segment.readOnly = False;
    p->attached = XShmAttach(p->display, &p->segment) != 0;
    // XSync makes the server finish the attach before IPC_RMID; the segment is then removed once
    // both sides detach, even if the process dies.
    XSync(p->display, False);
    shmctl(p->segment.shmid, IPC_RMID, nullptr);
    if (!p->attached) {
        error = "the X server did not attach the segment";
        return nullptr;
    }
    return std::unique_ptr<XImageWindow>(new XImageWindow(std::move(p)));
}

XImageWindow::XImageWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

XImageWindow::~XImageWindow() = default;

bool XImageWindow::Show(const uint8_t* rgba) {
    Impl& p = *impl_;
    // The reply means the server has put the last image, so the segment may be written again.
    Window root = 0;
    int x = 0;
    int y = 0;
    unsigned w = 0;
    unsigned h = 0;
    unsigned border = 0;
    unsigned depth = 0;
    if (XGetGeometry(p.display, p.window, &root, &x, &y, &w, &h, &border, &depth) == 0) {
        return false;
    }
    auto* destination = reinterpret_cast<uint8_t*>(p.image->data);
    // Rows are tightly packed in the frame but pitch-spaced in the segment.
    const size_t rowBytes = size_t(p.width) * 4;
    const size_t pitch = size_t(p.image->bytes_per_line);
    for (uint32_t row = 0; row < p.height; ++row) {
        const uint8_t* source = rgba + row * rowBytes;
        uint8_t* target = destination + row * pitch;
        if (p.swapRedBlue) {
            SwapRedBlue(source, target, p.width);
        } else {
            std::memcpy(target, source, rowBytes);
        }
    }
    // No completion event is asked for; the next Show's XGetGeometry round trip is what orders the
    // write after this put.
    XShmPutImage(p.display, p.window, p.gc, p.image, 0, 0, 0, 0, p.width, p.height, False);
    XFlush(p.display);
    return true;
}

} // namespace kest_floor
