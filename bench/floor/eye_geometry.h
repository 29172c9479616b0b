// What the compositor draws each eye with, computed by the compositor's own code: the eye camera of a
// side-by-side display, the lens-distortion mesh over its view and the transform that puts the mesh on the
// display, and the full-screen layer quad.
#pragma once

#include <Vertex.h>

#include <glm/glm.hpp>

#include <cstdint>
#include <vector>

namespace kest_floor {

struct EyeGeometry {
    uint32_t eyeWidth = 0;
    uint32_t eyeHeight = 0;
    std::vector<Kest::Vertex> distortionVertices;
    std::vector<uint32_t> distortionIndices;
    glm::mat4 distortionTransform{1.0f}; // projection x view x placement one unit ahead
    std::vector<Kest::Vertex> layerVertices;
    std::vector<uint32_t> layerIndices;
};

// For a display of width x height with the eyes side by side, as the compositor lays out its window.
EyeGeometry MakeEyeGeometry(uint32_t width, uint32_t height);

} // namespace kest_floor
