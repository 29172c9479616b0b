/*
 * Keeps a viewport and its integer rectangle in step. SetRect writes both, Bind hands the viewport
 * to the rasteriser, and GetRect rebuilds the rectangle from the viewport. The rectangle stores
 * right and bottom edges, so SetRect(10, 20, 100, 50) gives (10, 20, 110, 70).
 */
#include "Viewport_D3D.h"

namespace Kest {

Viewport_D3D::Viewport_D3D(ID3D11Device* device, ID3D11DeviceContext* context) : Base_D3D(device, context) {}

void Viewport_D3D::SetRect(int x, int y, int width, int height) {
    viewport.TopLeftX = static_cast<float>(x);
    viewport.TopLeftY = static_cast<float>(y);
    viewport.Width = static_cast<float>(width);
    viewport.Height = static_cast<float>(height);
    // The depth range is reset to the full 0 to 1 on every call.
    viewport.MinDepth = 0.0f;
    viewport.MaxDepth = 1.0f;
    rect = {x, y, static_cast<int32_t>(viewport.TopLeftX + viewport.Width),
            static_cast<int32_t>(viewport.TopLeftY + viewport.Height)};
}

void Viewport_D3D::Bind() {
    context->RSSetViewports(1, &viewport);
}

IntRect Viewport_D3D::GetRect() {
    return {static_cast<int32_t>(viewport.TopLeftX), static_cast<int32_t>(viewport.TopLeftY),
            static_cast<int32_t>(viewport.TopLeftX + viewport.Width),
            static_cast<int32_t>(viewport.TopLeftY + viewport.Height)};
}

} // namespace Kest
