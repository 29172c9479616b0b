/*
 * Reads textures back into Image, whose At indexes them with the pitch the readback reports. Rgba
 * printing is there so that failed comparisons show readable values.
 */
#include "pixels.h"

#include <gtest/gtest.h>

#include <ostream>

#include "kest_platform/readback.h"

std::ostream& operator<<(std::ostream& out, const Rgba& colour) {
    // Casting to int prints the bytes as numbers and not as characters.
    return out << "(" << int(colour.r) << ", " << int(colour.g) << ", " << int(colour.b) << ", "
               << int(colour.a) << ")";
}

Rgba Image::At(UINT x, UINT y) const {
    if (x >= width || y >= height) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") outside " << width << " x " << height;
        return {};
    }
    // Rows may be padded: with a pitch of 256, pixel (2, 1) starts at byte 256 + 8 = 264.
    const uint8_t* at = bytes.data() + size_t(y) * rowPitch + size_t(x) * 4;
    return {at[0], at[1], at[2], at[3]};
}

Image ReadImage(ID3D11Device* device, ID3D11DeviceContext* context, ID3D11Resource* texture,
                UINT subresource) {
    Image image;
    EXPECT_EQ(kest::platform::ReadTexture2D(device, context, texture, subresource, image.bytes, image.width,
                                            image.height, image.rowPitch),
              S_OK);
    return image;
}

Rgba ReadPixel(ID3D11Device* device, ID3D11DeviceContext* context, ID3D11Resource* texture, UINT x, UINT y) {
    // Reads subresource 0 in full on every call, then picks out one pixel.
    return ReadImage(device, context, texture).At(x, y);
}
