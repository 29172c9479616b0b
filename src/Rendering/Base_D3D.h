// The common first base of every Direct3D scene object: the backend's device and immediate context, copied
// from the backend. Neither is owned (no reference is taken), so a scene object must not be used after the
// backend's Shutdown.
#pragma once

#include <d3d11.h>

namespace Kest {

class Base_D3D {
public:
    Base_D3D(ID3D11Device* device, ID3D11DeviceContext* context) : device(device), context(context) {}

protected:
    ID3D11Device* device;
    ID3D11DeviceContext* context;
};

} // namespace Kest
