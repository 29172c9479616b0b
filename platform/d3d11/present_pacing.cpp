#include "present_pacing.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "kest_platform/x11.h"

namespace kest::d3d11 {
namespace {

constexpr double kDefaultHz = 90.0;

double RateFromEnvironment(double reported) {
    if (const char* text = std::getenv("KEST_SIM_REFRESH_HZ")) {
        char* end = nullptr;
        const double value = std::strtod(text, &end);
        if (end != text && value >= 0.0 && value <= 1000.0) {
            return value;
        }
    }
    return reported > 0.0 ? reported : kDefaultHz;
}

} // namespace

PresentPacer::PresentPacer(double refreshHz) : hz_(RateFromEnvironment(refreshHz)) {}

void PresentPacer::Wait(unsigned intervals) {
    if (intervals == 0 || hz_ <= 0.0) {
        return;
    }
    using clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(1.0 / hz_));
    const auto now = clock::now();
    // Refreshes happen on a fixed grid; a caller that fell behind waits for the next line of it, not for a
    // whole period from now.
    if (next_ == clock::time_point{} || now - next_ > period * 4) {
        next_ = now;
    }
    next_ += period * intervals;
    while (next_ < now) {
        next_ += period;
    }
    std::this_thread::sleep_until(next_);
}

double RefreshRateAt(int x, int y) {
    Display* display = platform::X11Display();
    if (display == nullptr) {
        return 0.0;
    }
    int eventBase = 0;
    int errorBase = 0;
    if (!XRRQueryExtension(display, &eventBase, &errorBase)) {
        return 0.0;
    }
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
    if (resources == nullptr) {
        return 0.0;
    }
    double rate = 0.0;
    for (int c = 0; c < resources->ncrtc && rate == 0.0; ++c) {
        XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, resources->crtcs[c]);
        if (crtc == nullptr) {
            continue;
        }
        const bool contains = crtc->mode != None && x >= crtc->x && y >= crtc->y &&
                              x < crtc->x + static_cast<int>(crtc->width) &&
                              y < crtc->y + static_cast<int>(crtc->height);
        if (contains) {
            for (int m = 0; m < resources->nmode; ++m) {
                const XRRModeInfo& mode = resources->modes[m];
                if (mode.id == crtc->mode && mode.hTotal != 0 && mode.vTotal != 0) {
                    rate = double(mode.dotClock) / (double(mode.hTotal) * double(mode.vTotal));
                }
            }
        }
        XRRFreeCrtcInfo(crtc);
    }
    XRRFreeScreenResources(resources);
    return rate;
}

} // namespace kest::d3d11
