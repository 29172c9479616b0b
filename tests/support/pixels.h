// Pixels of 4-byte-per-pixel textures as the tests read them back.
#pragma once

#include <d3d11.h>

#include <cstdint>
#include <iosfwd>
#include <vector>

struct Rgba {
    uint8_t r, g, b, a;
    bool operator==(const Rgba&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Rgba& colour);

struct Image {
    UINT width = 0;
    UINT height = 0;
    UINT rowPitch = 0;
    std::vector<uint8_t> bytes;
    // A point outside the image fails the test and gives all zeros.
    Rgba At(UINT x, UINT y) const;
};

// One subresource of a texture, after the work recorded on the context; a failed read fails the test.
Image ReadImage(ID3D11Device* device, ID3D11DeviceContext* context, ID3D11Resource* texture,
                UINT subresource = 0);
Rgba ReadPixel(ID3D11Device* device, ID3D11DeviceContext* context, ID3D11Resource* texture, UINT x, UINT y);
