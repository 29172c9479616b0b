// Operations whose objects and behaviour are not built yet: display discovery, render textures, meshes,
// entities, cameras and viewports, the circle and ring geometry.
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

std::shared_ptr<IRenderTexture> Backend_D3D::CreateRenderTexture(int, int, bool, std::string) {
    return {};
}

std::shared_ptr<IRenderTexture> Backend_D3D::OpenSharedRenderTexture(std::string, int) {
    return {};
}

std::shared_ptr<IEntity> Backend_D3D::CreateEntity() {
    return {};
}

std::shared_ptr<IMesh> Backend_D3D::CreateEmptyMesh() {
    return {};
}

std::shared_ptr<IMesh> Backend_D3D::CreateUnitQuad() {
    return {};
}

std::shared_ptr<IMesh> Backend_D3D::CreateCircleMesh() {
    return {};
}

std::shared_ptr<IMesh> Backend_D3D::CreateRingMesh() {
    return {};
}

std::shared_ptr<IMesh> Backend_D3D::CreateQuad(const float4&) {
    return {};
}

std::shared_ptr<IMesh> Backend_D3D::CreateScreenQuad(std::shared_ptr<ICamera>, const float4&) {
    return {};
}

std::shared_ptr<IMesh> Backend_D3D::CreateFullScreenQuad(std::shared_ptr<ICamera>) {
    return {};
}

std::shared_ptr<IMesh> Backend_D3D::CreateCube() {
    return {};
}

std::shared_ptr<IMesh> Backend_D3D::CreateMesh(std::vector<Vertex>, std::vector<uint32_t>) {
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

std::shared_ptr<ICamera> Backend_D3D::CreateCameraWithProjection(std::shared_ptr<IViewport>, glm::mat4) {
    return {};
}

std::shared_ptr<ICamera> Backend_D3D::CreateCamera(std::shared_ptr<IViewport>) {
    return {};
}

std::shared_ptr<IViewport> Backend_D3D::CreateViewport() {
    return {};
}

} // namespace Kest
