#include "sim_window.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include "kest_platform/x11.h"

namespace kest::sim {

// 32-bit pixels of a 24- or 32-bit true-colour visual, in a segment shared with the server (MIT-SHM) when it
// can attach one, else in memory of ours that goes through the socket.
struct SimWindow::Image {
    XImage* image = nullptr;
    bool shared = false;
    XShmSegmentInfo segment{};
    std::vector<uint8_t> pixels;
    int shifts[3] = {0, 0, 0}; // of red, green and blue in a pixel
};

namespace {

int ShiftOf(unsigned long mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// The server's errors while it attaches a segment (a remote server cannot) only mean "no shared segment".
bool attachFailed = false;
int NoteAttachError(Display*, XErrorEvent*) {
    attachFailed = true;
    return 0;
}

bool AttachSegment(Display* display, XShmSegmentInfo& segment) {
    attachFailed = false;
    XErrorHandler previous = XSetErrorHandler(NoteAttachError);
    const bool attached = XShmAttach(display, &segment) && (XSync(display, False), !attachFailed);
    XSetErrorHandler(previous);
    return attached;
}

} // namespace

SimWindow::SimWindow() = default;

SimWindow::~SimWindow() {
    Close();
}

bool SimWindow::Open(const std::string& title, uint32_t width, uint32_t height) {
    Close();
    std::lock_guard lock(mutex_);
    XInitThreads(); // the windowing layer may use Xlib from other threads at the same time
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) {
        return false;
    }
    lost_.store(false);
    kest::platform::GuardX11Connection(display_, NoteLoss, this);
    const int screen = DefaultScreen(display_);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(display_, screen);
    attributes.override_redirect = True; // the display's own place, not one a window manager picks
    window_ = XCreateWindow(display_, RootWindow(display_, screen), 0, 0, width, height, 0, CopyFromParent,
                            InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect, &attributes);
    XStoreName(display_, window_, title.c_str());
    XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_NAME", False),
                    XInternAtom(display_, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    XMapRaised(display_, window_);
    XSync(display_, False);
    width_ = width;
    height_ = height;
    MakeImage();
    return true;
}

// Shown only on the true-colour screens the tests and people use; elsewhere the window stays black.
void SimWindow::MakeImage() {
    const int screen = DefaultScreen(display_);
    Visual* visual = DefaultVisual(display_, screen);
    const int depth = DefaultDepth(display_, screen);
    if (depth < 24 || visual->c_class != TrueColor) {
        return;
    }
    auto image = std::make_unique<Image>();
    image->shifts[0] = ShiftOf(visual->red_mask);
    image->shifts[1] = ShiftOf(visual->green_mask);
    image->shifts[2] = ShiftOf(visual->blue_mask);
    if (XShmQueryExtension(display_)) {
        image->image = XShmCreateImage(display_, visual, static_cast<unsigned>(depth), ZPixmap, nullptr,
                                       &image->segment, width_, height_);
    }
    if (image->image != nullptr) {
        const size_t size = size_t(image->image->bytes_per_line) * height_;
        image->segment.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (image->segment.shmid >= 0) {
            image->segment.shmaddr = static_cast<char*>(shmat(image->segment.shmid, nullptr, 0));
            image->segment.readOnly = False;
            if (image->segment.shmaddr != reinterpret_cast<char*>(-1)) {
                image->image->data = image->segment.shmaddr;
                image->shared = AttachSegment(display_, image->segment);
                if (!image->shared) {
                    shmdt(image->segment.shmaddr);
                }
            }
            shmctl(image->segment.shmid, IPC_RMID, nullptr); // gone once both sides let go
        }
        if (!image->shared) {
            image->image->data = nullptr;
            XDestroyImage(image->image);
            image->image = nullptr;
        }
    }
    if (image->image == nullptr) {
        image->pixels.resize(size_t(width_) * height_ * 4);
        image->image = XCreateImage(display_, visual, static_cast<unsigned>(depth), ZPixmap, 0,
                                    reinterpret_cast<char*>(image->pixels.data()), width_, height_, 32,
                                    static_cast<int>(width_ * 4));
    }
    if (image->image != nullptr) {
        image_ = std::move(image);
    }
}

void SimWindow::NoteLoss(Display*, void* window) {
    static_cast<SimWindow*>(window)->lost_.store(true);
}

void SimWindow::FreeImage() {
    if (!image_) {
        return;
    }
    if (image_->shared) {
        // A server that is gone has let go of the segment already.
        if (!lost_.load()) {
            XShmDetach(display_, &image_->segment);
            XSync(display_, False);
        }
        shmdt(image_->segment.shmaddr);
    }
    image_->image->data = nullptr; // the pixels are not Xlib's to free
    XDestroyImage(image_->image);
    image_.reset();
}

void SimWindow::Close() {
    std::lock_guard lock(mutex_);
    if (display_ != nullptr) {
        FreeImage();
        if (!lost_.load()) {
            XDestroyWindow(display_, window_);
        }
        kest::platform::CloseGuardedX11Connection(display_);
        display_ = nullptr;
        window_ = 0;
    }
}

void SimWindow::Show(const std::vector<uint8_t>& rgba) {
    std::lock_guard lock(mutex_);
    if (display_ == nullptr || lost_.load() || !image_ || rgba.size() != size_t(width_) * height_ * 4) {
        return;
    }
    // The server has read the previous frame's pixels before they are overwritten.
    if (image_->shared) {
        XSync(display_, False);
    }
    XImage* image = image_->image;
    const int* shifts = image_->shifts;
    const uint8_t* in = rgba.data();
    for (uint32_t y = 0; y < height_; ++y) {
        auto* out = reinterpret_cast<uint32_t*>(image->data + size_t(y) * image->bytes_per_line);
        for (uint32_t x = 0; x < width_; ++x, in += 4) {
            out[x] =
                uint32_t(in[0]) << shifts[0] | uint32_t(in[1]) << shifts[1] | uint32_t(in[2]) << shifts[2];
        }
    }
    const GC gc = DefaultGC(display_, DefaultScreen(display_));
    if (image_->shared) {
        XShmPutImage(display_, window_, gc, image, 0, 0, 0, 0, width_, height_, False);
    } else {
        XPutImage(display_, window_, gc, image, 0, 0, 0, 0, width_, height_);
    }
    XFlush(display_);
}

} // namespace kest::sim
