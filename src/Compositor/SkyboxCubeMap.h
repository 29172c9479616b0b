// The skybox picture, made at start-up: a DDS file of a 1024 x 1024 DXT1 cube map with one mip level, six
// faces, followed by one zero byte. Sky above the horizon, ground below, lighter towards the horizon.
#pragma once

#include <cstdint>
#include <vector>

namespace Kest {

inline constexpr uint32_t kSkyboxFaceSize = 1024;
inline constexpr uint32_t kSkyboxFileSize = 3145856;

std::vector<uint8_t> MakeSkyboxCubeMap();

// The colour (r, g, b, 0 to 255) of the skybox in a direction whose height above the horizon, as the sine of
// the elevation, is given.
void SkyboxColour(float elevation, uint8_t rgb[3]);

} // namespace Kest
