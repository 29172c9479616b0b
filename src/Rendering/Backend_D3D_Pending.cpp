// Operations whose objects and behaviour are not built yet: render-state capture, mouse state and text.
// Each answers neutrally: no display, empty objects, no state, nothing drawn.
#include "Backend_D3D.h"

namespace Kest {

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
