// The compositing turn written directly on Vulkan: the client's two eye images taken in from host memory,
// each drawn as the layer into its eye target, both eye targets drawn through the lens-distortion mesh onto
// the display image with three samples per pixel, and the display image copied into host memory for the
// window. One command buffer per turn, submitted and waited for, on the first CPU device (else the first).
#pragma once

#include "eye_geometry.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kest_floor {

class FloorRenderer {
public:
    static std::unique_ptr<FloorRenderer> Create(const EyeGeometry& geometry, uint32_t width, uint32_t height,
                                                 std::string& error);
    ~FloorRenderer();
    FloorRenderer(const FloorRenderer&) = delete;
    FloorRenderer& operator=(const FloorRenderer&) = delete;

    // Copies one eye image per eye (packed R, G, B, A rows of the eye size) for the next turn to take in.
    void TakeIn(const uint8_t* left, const uint8_t* right);
    // Draws one turn and waits for it; the display image's packed R, G, B, A rows, or null on failure.
    const uint8_t* Turn();
    std::string DeviceName() const;

private:
    struct Impl;
    explicit FloorRenderer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace kest_floor
