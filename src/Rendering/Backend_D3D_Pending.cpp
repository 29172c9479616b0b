// Operations whose objects and behaviour are not built yet: display discovery, the circle, ring and pattern
// meshes.
// Each answers neutrally: no display, empty objects, no state, nothing drawn.
#include "Backend_D3D.h"

namespace Kest {

int Backend_D3D::FindDisplay(std::string) {
    if (initialized) {
        return ALREADY_INITIALIZED;
    }
    return DISPLAY_NOT_FOUND;
}

void Backend_D3D::AddCircle(float, int, int) {}

void Backend_D3D::AddRing(float, float, int, int) {}

std::shared_ptr<IMesh> Backend_D3D::CreateCircleMesh() {
    return {};
}

std::shared_ptr<IMesh> Backend_D3D::CreateRingMesh() {
    return {};
}

std::shared_ptr<IMesh> Backend_D3D::CreateOctagon() {
    return {};
}

std::shared_ptr<IMesh> Backend_D3D::CreateDiscsOnCircle(bool, float, int, int, float, float, float, float) {
    return {};
}

std::shared_ptr<IMesh> Backend_D3D::CreateCircleTrail(const float3&, int, float, float) {
    return {};
}

std::shared_ptr<IMesh> Backend_D3D::CreateConcentricSquares(const float2&, float) {
    return {};
}

} // namespace Kest
