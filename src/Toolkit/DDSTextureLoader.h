// Direct3D 11 textures and shader-resource views from DirectDraw Surface images, in a file or in memory.
// Failures return an HRESULT and leave the outputs null.
#pragma once

#include <cstddef>
#include <cstdint>

#include <d3d11.h>

namespace Toolkit {

enum DDS_ALPHA_MODE : uint32_t {
    DDS_ALPHA_MODE_UNKNOWN = 0,
    DDS_ALPHA_MODE_STRAIGHT = 1,
    DDS_ALPHA_MODE_PREMULTIPLIED = 2,
    DDS_ALPHA_MODE_OPAQUE = 3,
    DDS_ALPHA_MODE_CUSTOM = 4,
};

// Either texture or textureView may be null, not both. maxsize 0 keeps every stored mip level; otherwise
// levels larger than maxsize are skipped where smaller ones remain.
HRESULT CreateDDSTextureFromMemory(ID3D11Device* d3dDevice, const uint8_t* ddsData, size_t ddsDataSize,
                                   ID3D11Resource** texture, ID3D11ShaderResourceView** textureView,
                                   size_t maxsize = 0, DDS_ALPHA_MODE* alphaMode = nullptr);

HRESULT CreateDDSTextureFromFile(ID3D11Device* d3dDevice, const wchar_t* fileName, ID3D11Resource** texture,
                                 ID3D11ShaderResourceView** textureView, size_t maxsize = 0,
                                 DDS_ALPHA_MODE* alphaMode = nullptr);

HRESULT CreateDDSTextureFromMemoryEx(ID3D11Device* d3dDevice, const uint8_t* ddsData, size_t ddsDataSize,
                                     size_t maxsize, D3D11_USAGE usage, unsigned int bindFlags,
                                     unsigned int cpuAccessFlags, unsigned int miscFlags, bool forceSRGB,
                                     ID3D11Resource** texture, ID3D11ShaderResourceView** textureView,
                                     DDS_ALPHA_MODE* alphaMode = nullptr);

HRESULT CreateDDSTextureFromFileEx(ID3D11Device* d3dDevice, const wchar_t* fileName, size_t maxsize,
                                   D3D11_USAGE usage, unsigned int bindFlags, unsigned int cpuAccessFlags,
                                   unsigned int miscFlags, bool forceSRGB, ID3D11Resource** texture,
                                   ID3D11ShaderResourceView** textureView,
                                   DDS_ALPHA_MODE* alphaMode = nullptr);

} // namespace Toolkit
