// The texture and view made from frame 0 of a decoded image.
#pragma once

#include <cstddef>

#include <d3d11.h>
#include <wincodec.h>

namespace Toolkit {

HRESULT CreateTextureFromWicFrame(ID3D11Device* d3dDevice, IWICImagingFactory* factory, bool isWic2,
                                  IWICBitmapFrameDecode* frame, size_t maxsize, D3D11_USAGE usage,
                                  unsigned int bindFlags, unsigned int cpuAccessFlags, unsigned int miscFlags,
                                  bool forceSRGB, ID3D11Resource** texture,
                                  ID3D11ShaderResourceView** textureView);

} // namespace Toolkit
