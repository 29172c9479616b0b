// A window shown the way the Direct3D layer presents on a CPU device: the frame's pixels, copied into host
// memory, are swizzled into an MIT-SHM image and put into the window; before the segment is written again a
// round trip to the server makes sure it has shown the last one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kest_floor {

class XImageWindow {
public:
    // Null, with the reason, when there is no display, no MIT-SHM or no 24/32-bit true-colour visual.
    static std::unique_ptr<XImageWindow> Open(uint32_t width, uint32_t height, const std::string& title,
                                              std::string& error);
    ~XImageWindow();
    XImageWindow(const XImageWindow&) = delete;
    XImageWindow& operator=(const XImageWindow&) = delete;

    // Puts packed R, G, B, A rows of the window's size into the window. False when the server is gone.
    bool Show(const uint8_t* rgba);

private:
    struct Impl;
    explicit XImageWindow(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace kest_floor
