// Operations whose objects and behaviour are not built yet: display discovery, the circle, ring and pattern
// meshes, render-state capture, mouse state and text.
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
