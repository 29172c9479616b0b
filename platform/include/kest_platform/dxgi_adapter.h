// Layer-internal: the DXGI adapter of the layer's GPU, as a vendor's library hands it to the system.
#pragma once

#include "../dxgi.h"

namespace kest::platform {

// A new adapter (one reference for the caller). Every adapter of the layer stands for the same GPU:
// D3D11CreateDevice takes any of them with D3D_DRIVER_TYPE_UNKNOWN, and IDXGIDevice::GetAdapter gives one.
HRESULT CreateDxgiAdapter(IDXGIAdapter** adapter);

} // namespace kest::platform
