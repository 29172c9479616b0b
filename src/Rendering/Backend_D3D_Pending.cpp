// Operations whose objects and behaviour are not built yet: render textures, meshes,
// entities, cameras and viewports, the circle and ring geometry, render-state capture, mouse state and text.
// Each answers neutrally: no display, empty objects, no state, nothing drawn.
#include "Backend_D3D.h"

namespace Kest {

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

int Backend_D3D::SaveRenderState() {
    return BACKEND_OK;
}

int Backend_D3D::RestoreRenderState() {
    return BACKEND_OK;
}

float2 Backend_D3D::GetMousePosition() {
    return mousePosition;
}

bool Backend_D3D::IsMouseButtonDown() {
    return mouseDown;
}

bool Backend_D3D::ConsumeMouseClick() {
    return false;
}

bool Backend_D3D::HasMouseDragged() {
    return mouseDragged;
}

bool Backend_D3D::IsMouseReleased() {
    return mouseReleased;
}

uint32_t Backend_D3D::GetClickedPixelColor() {
    return clickedColor;
}

bool HandleMouseMessage(Backend_D3D*, const MSG&) {
    return true;
}

void Backend_D3D::InitializeText(float2, float, std::string) {}

void Backend_D3D::DrawText(std::string) {}

void Backend_D3D::DrawTextList() {}

void SpriteFontDeleter::operator()(Toolkit::SpriteFont*) const {}

void SpriteBatchDeleter::operator()(Toolkit::SpriteBatch*) const {}

} // namespace Kest
