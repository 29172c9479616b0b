// Direct3D 11 textures and shader-resource views from images the imaging component decodes (PNG, JPEG, GIF,
// TIFF, BMP...), in a file or in memory: one 2-D texture of one mip level, in the DXGI format that matches
// the image, converted when none does and scaled down to what the device takes. Failures return an HRESULT
// and leave the outputs null. The calling thread must have initialised COM the first time; without a factory
// every call fails with E_NOINTERFACE.
#pragma once

#include <cstddef>
#include <cstdint>

#include <d3d11.h>

namespace Toolkit {

// Either texture or textureView may be null, not both. maxsize 0 takes the largest size of the device's
// feature level.
HRESULT CreateWICTextureFromMemory(ID3D11Device* d3dDevice, const uint8_t* wicData, size_t wicDataSize,
                                   ID3D11Resource** texture, ID3D11ShaderResourceView** textureView,
                                   size_t maxsize = 0);

HRESULT CreateWICTextureFromFile(ID3D11Device* d3dDevice, const wchar_t* fileName, ID3D11Resource** texture,
                                 ID3D11ShaderResourceView** textureView, size_t maxsize = 0);

HRESULT CreateWICTextureFromMemoryEx(ID3D11Device* d3dDevice, const uint8_t* wicData, size_t wicDataSize,
                                     size_t maxsize, D3D11_USAGE usage, unsigned int bindFlags,
                                     unsigned int cpuAccessFlags, unsigned int miscFlags, bool forceSRGB,
                                     ID3D11Resource** texture, ID3D11ShaderResourceView** textureView);

HRESULT CreateWICTextureFromFileEx(ID3D11Device* d3dDevice, const wchar_t* fileName, size_t maxsize,
                                   D3D11_USAGE usage, unsigned int bindFlags, unsigned int cpuAccessFlags,
                                   unsigned int miscFlags, bool forceSRGB, ID3D11Resource** texture,
                                   ID3D11ShaderResourceView** textureView);

} // namespace Toolkit
