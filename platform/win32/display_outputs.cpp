// RandR's outputs, each with its CRTC's rectangle and mode, its EDID and whether it is the primary one.
#include "kest_platform/display_outputs.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <mutex>

#include "kest_platform/x11.h"

namespace kest::platform {
namespace {

std::mutex sourceMutex;
DisplayOutputSource source; // guarded by sourceMutex; empty: RandR

// Refresh rate as dot clock over pixels per frame: 148500000 / (2200 * 1125) gives 60 Hz. Returns
// 0 when the mode is not listed or a total is zero, which would divide by zero.
double RefreshRateOf(const XRRScreenResources& resources, RRMode mode) {
    for (int m = 0; m < resources.nmode; ++m) {
        const XRRModeInfo& info = resources.modes[m];
        if (info.id == mode && info.hTotal != 0 && info.vTotal != 0) {
            return double(info.dotClock) / (double(info.hTotal) * double(info.vTotal));
        }
    }
    return 0.0;
}

std::vector<uint8_t> EdidOf(Display* display, RROutput output, Atom edidAtom) {
    std::vector<uint8_t> edid;
    // With only_if_exists set, XInternAtom returns 0 when no EDID atom exists, so no output can
    // carry the property.
    if (edidAtom == 0) {
        return edid;
    }
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    // The length is in 32-bit units: 1024 of them hold a base block and many extension blocks.
    const int status = XRRGetOutputProperty(display, output, edidAtom, 0, 1024, False, False, AnyPropertyType,
                                            &type, &format, &count, &remaining, &data);
    // Only 8-bit integer data is taken as EDID; any other type or format leaves the vector empty,
    // and the returned buffer is freed either way.
    if (status == Success && data != nullptr && format == 8 && type == XA_INTEGER) {
        edid.assign(data, data + count);
    }
    if (data != nullptr) {
        XFree(data);
    }
    return edid;
}

std::vector<DisplayOutput> ReadRandR() {
    std::vector<DisplayOutput> outputs;
    Display* display = X11Display();
    int eventBase = 0;
    int errorBase = 0;
    // Without a display or the RandR extension the list is empty rather than an error.
    if (display == nullptr || !XRRQueryExtension(display, &eventBase, &errorBase)) {
        return outputs;
    }
    const ::Window root = DefaultRootWindow(display);
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
    if (resources == nullptr) {
        return outputs;
    }
    const RROutput primary = XRRGetOutputPrimary(display, root);
    const Atom edidAtom = XInternAtom(display, "EDID", True);
    for (int o = 0; o < resources->noutput; ++o) {
        XRROutputInfo* info = XRRGetOutputInfo(display, resources, resources->outputs[o]);
        if (info == nullptr) {
            continue;
        }
        DisplayOutput output;
        output.name.assign(info->name, static_cast<size_t>(info->nameLen));
        output.connected = info->connection == RR_Connected;
        output.primary = resources->outputs[o] == primary;
        // An output with no CRTC, or whose CRTC has no mode, keeps the default position, size and
        // refresh rate.
        if (info->crtc != 0) {
            if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, info->crtc)) {
                if (crtc->mode != 0) {
                    output.x = crtc->x;
                    output.y = crtc->y;
                    output.width = crtc->width;
                    output.height = crtc->height;
                    output.refreshHz = RefreshRateOf(*resources, crtc->mode);
                }
                XRRFreeCrtcInfo(crtc);
            }
        }
        output.edid = EdidOf(display, resources->outputs[o], edidAtom);
        XRRFreeOutputInfo(info);
        outputs.push_back(std::move(output));
    }
    XRRFreeScreenResources(resources);
    return outputs;
}

} // namespace

// The source is copied under the lock and called outside it, so a slow query does not block a
// replacement and a source may itself call SetDisplayOutputSource without deadlock.
std::vector<DisplayOutput> DisplayOutputs() {
    DisplayOutputSource current;
    {
        std::lock_guard lock(sourceMutex);
        current = source;
    }
    return current ? current() : ReadRandR();
}

// Returns the first output in list order whose Contains accepts the point, so overlapping outputs
// resolve to the lower index.
bool DisplayOutputAt(int x, int y, DisplayOutput& output) {
    for (DisplayOutput& candidate : DisplayOutputs()) {
        if (candidate.Contains(x, y)) {
            output = std::move(candidate);
            return true;
        }
    }
    return false;
}

// An empty function restores RandR as the source.
void SetDisplayOutputSource(DisplayOutputSource replacement) {
    std::lock_guard lock(sourceMutex);
    source = std::move(replacement);
}

} // namespace kest::platform
