/*
 * Copies a window's pixels from the X server into an RgbImage of packed 8-bit red, green and blue
 * triples. ReadWindowImage fetches the whole window as a ZPixmap in one XGetImage call. Channel
 * then pulls each channel out of each pixel with the image's masks and scales it to 0–255.
 */
#include "window_image.h"

#include <X11/Xutil.h>

namespace {

// The 8-bit value of one channel of a pixel, from the visual's channel mask.
uint8_t Channel(unsigned long pixel, unsigned long mask) {
    // A visual with no bits for this channel gives 0.
    if (mask == 0) {
        return 0;
    }
    int shift = 0;
    // The shift finds the mask's lowest set bit. For mask 0xF800 the shift is 11 and bits is 31. A
    // raw value of 31 then scales to 255, and 16 scales to 16 × 255 / 31 = 131.
    while (((mask >> shift) & 1) == 0) {
        ++shift;
    }
    const unsigned long bits = mask >> shift;
    const unsigned long value = (pixel & mask) >> shift;
    return static_cast<uint8_t>(value * 255 / bits);
}

} // namespace

bool ReadWindowImage(Display* display, Window window, RgbImage& image) {
    XWindowAttributes attributes{};
    // A window that cannot be described, or that has no area, gives false before any image is
    // fetched.
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.width <= 0 ||
        attributes.height <= 0) {
        return false;
    }
    XImage* ximage = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                               static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!ximage) {
        return false;
    }
    image.width = static_cast<unsigned>(attributes.width);
    image.height = static_cast<unsigned>(attributes.height);
    // The buffer holds three bytes per pixel, row after row, matching the order the loop fills it.
    image.rgb.resize(static_cast<size_t>(image.width) * image.height * 3);
    size_t at = 0;
    for (unsigned int y = 0; y < image.height; ++y) {
        for (unsigned int x = 0; x < image.width; ++x) {
            const unsigned long pixel = XGetPixel(ximage, static_cast<int>(x), static_cast<int>(y));
            image.rgb[at++] = Channel(pixel, ximage->red_mask);
            image.rgb[at++] = Channel(pixel, ximage->green_mask);
            image.rgb[at++] = Channel(pixel, ximage->blue_mask);
        }
    }
    XDestroyImage(ximage);
    return true;
}
