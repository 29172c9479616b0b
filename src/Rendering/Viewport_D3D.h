// A rectangle of the render target for the rasteriser; a new one covers (0, 0) to (2560, 1440).
#pragma once

#include "Base_D3D.h"
#include "SceneInterfaces.h"

namespace Kest {

class Viewport_D3D : public Base_D3D, public IViewport {
public:
    Viewport_D3D(ID3D11Device* device, ID3D11DeviceContext* context);

    void SetRect(int x, int y, int width, int height) override;
    void Bind() override;
    IntRect GetRect() override;

private:
    D3D11_VIEWPORT viewport{0.0f, 0.0f, 2560.0f, 1440.0f, 0.0f, 1.0f};
    IntRect rect{0, 0, 2560, 1440};
};

} // namespace Kest
