// The small value types of the backend's interface: points, colours and rectangles.
#pragma once

#include <cstdint>

#include <glm/glm.hpp>

namespace Kest {

using float2 = glm::vec2;
using float3 = glm::vec3;
// Colours are (r, g, b, a); texture rectangles are (left, top, right, bottom) with v growing downwards.
using float4 = glm::vec4;

// A rectangle in whole pixels.
struct IntRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

} // namespace Kest
