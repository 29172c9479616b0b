/*
 * Builds an in-memory DDS file holding a DXT1 cube map for the skybox: six square faces, each made
 * of 4x4 blocks of one colour apiece. A block's colour comes from the elevation of the direction
 * through its centre, blended from horizon towards sky above and towards ground below.
 */
#include "SkyboxCubeMap.h"

#include <cmath>
#include <cstring>

namespace Kest {
namespace {

// A DXT1 block covers 4x4 pixels in 8 bytes; for example, a face size of 256 gives 64 blocks per
// row and 64*64*8 = 32768 bytes per face.
constexpr uint32_t kBlocksPerRow = kSkyboxFaceSize / 4;
constexpr uint32_t kFaceBytes = kBlocksPerRow * kBlocksPerRow * 8;

// Writes the value little-endian, byte i holding bits 8i to 8i+7; for example, 124 becomes 7C 00
// 00 00.
void Put32(std::vector<uint8_t>& out, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Each channel is scaled and rounded to nearest, red into bits 11–15, green 5–10, blue 0–4; for
// example, 200 in a 5-bit channel gives (6200+127)/255 = 24.
uint16_t To565(const uint8_t rgb[3]) {
    return static_cast<uint16_t>(((rgb[0] * 31 + 127) / 255) << 11 | ((rgb[1] * 63 + 127) / 255) << 5 |
                                 ((rgb[2] * 31 + 127) / 255));
}

// The direction through the point (u, v) in [-1, 1] of a face, v growing downwards; faces in the order +x,
// -x, +y, -y, +z, -z.
void FaceDirection(int face, float u, float v, float direction[3]) {
    // The vectors are not unit length; the caller divides by their length.
    const float directions[6][3] = {{1, -v, -u}, {-1, -v, u}, {u, 1, v},
                                    {u, -1, -v}, {u, -v, 1},  {-u, -v, -1}};
    std::memcpy(direction, directions[face], sizeof(float) * 3);
}

} // namespace

// The elevation is the y component of a unit direction, in [-1, 1]. The square root pulls colours
// away from the horizon quickly; for example, 0.25 gives t = 0.5 and red = 170 + (40-170)*0.5 =
// 105.
void SkyboxColour(float elevation, uint8_t rgb[3]) {
    const float sky[3] = {40, 90, 200};
    const float horizon[3] = {170, 200, 235};
    const float ground[3] = {70, 60, 50};
    const float* far = elevation >= 0.0f ? sky : ground;
    const float t = std::sqrt(std::fabs(elevation));
    for (int c = 0; c < 3; ++c) {
        rgb[c] = static_cast<uint8_t>(std::lround(horizon[c] + (far[c] - horizon[c]) * t));
    }
}

std::vector<uint8_t> MakeSkyboxCubeMap() {
    // The zero fill leaves every block's four index bytes at 0, so each pixel takes the first end
    // point.
    std::vector<uint8_t> file(kSkyboxFileSize + 1, 0);
    std::memcpy(file.data(), "DDS ", 4);
    Put32(file, 4, 124);                                // header size
    Put32(file, 8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000); // caps, height, width, pixel format, linear size
    Put32(file, 12, kSkyboxFaceSize);
    Put32(file, 16, kSkyboxFaceSize);
    Put32(file, 20, kFaceBytes);
    Put32(file, 28, 1);   // mip levels
    Put32(file, 76, 32);  // pixel format size
    Put32(file, 80, 0x4); // four-cc
    std::memcpy(file.data() + 84, "DXT1", 4);
    Put32(file, 108, 0x1000 | 0x8);   // texture, complex
    Put32(file, 112, 0x200 | 0xFC00); // cube map with all six faces

    // Pixel data starts after the 4-byte magic and the 124-byte header.
    size_t offset = 128;
    for (int face = 0; face < 6; ++face) {
        for (uint32_t by = 0; by < kBlocksPerRow; ++by) {
            for (uint32_t bx = 0; bx < kBlocksPerRow; ++bx) {
                // This gives the block centre in [-1, 1]; with 64 blocks per row, bx = 0 gives
                // 0.5*2/64 - 1 ≈ -0.984.
                const float u =
                    (static_cast<float>(bx) + 0.5f) * 2.0f / static_cast<float>(kBlocksPerRow) - 1.0f;
                const float v =
                    (static_cast<float>(by) + 0.5f) * 2.0f / static_cast<float>(kBlocksPerRow) - 1.0f;
                float direction[3];
                FaceDirection(face, u, v, direction);
                const float length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] +
                                               direction[2] * direction[2]);
                uint8_t rgb[3];
                SkyboxColour(direction[1] / length, rgb);
                // One colour per block: both end points equal, every index 0.
                const uint16_t colour = To565(rgb);
                // Each 565 colour is stored low byte first, once for each end point.
                file[offset] = static_cast<uint8_t>(colour);
                file[offset + 1] = static_cast<uint8_t>(colour >> 8);
                file[offset + 2] = static_cast<uint8_t>(colour);
                file[offset + 3] = static_cast<uint8_t>(colour >> 8);
                offset += 8;
            }
        }
    }
    return file;
}

} // namespace Kest
