// Checking a DDS image's description against Direct3D 11's limits, laying out its subresources and creating
// its texture and view.
#pragma once

#include <cstddef>
#include <cstdint>

#include <d3d11.h>

#include "DdsHeader.h"

namespace Toolkit {

// Validates the image, fills its subresources and creates its texture and view; retries once with a size
// limit suited to the device's feature level when creation fails. Outputs are set only on success.
HRESULT CreateTextureFromDdsData(ID3D11Device* d3dDevice, const DdsHeaders& headers, const uint8_t* bitData,
                                 size_t bitSize, size_t maxsize, D3D11_USAGE usage, unsigned int bindFlags,
                                 unsigned int cpuAccessFlags, unsigned int miscFlags, bool forceSRGB,
                                 ID3D11Resource** texture, ID3D11ShaderResourceView** textureView);

// Points one subresource record per used array element and mip level into bitData. Levels larger than maxsize
// are skipped while smaller ones remain (maxsize 0: none). twidth, theight, tdepth receive the size of the
// first used level and skipMip the number of skipped levels. HRESULT_FROM_WIN32(ERROR_HANDLE_EOF) when the
// levels need more bytes than bitSize; E_OUTOFMEMORY for a surface whose pitch does not fit 32 bits.
HRESULT FillDdsInitData(size_t width, size_t height, size_t depth, size_t mipCount, size_t arraySize,
                        DXGI_FORMAT format, size_t maxsize, size_t bitSize, const uint8_t* bitData,
                        size_t& twidth, size_t& theight, size_t& tdepth, size_t& skipMip,
                        D3D11_SUBRESOURCE_DATA* initData);

// Creates the texture of the given dimension with initData and, when textureView is given, its view.
HRESULT CreateDdsResources(ID3D11Device* d3dDevice, uint32_t resDim, size_t width, size_t height,
                           size_t depth, size_t mipCount, size_t arraySize, DXGI_FORMAT format,
                           D3D11_USAGE usage, unsigned int bindFlags, unsigned int cpuAccessFlags,
                           unsigned int miscFlags, bool forceSRGB, bool isCubeMap,
                           const D3D11_SUBRESOURCE_DATA* initData, ID3D11Resource** texture,
                           ID3D11ShaderResourceView** textureView);

} // namespace Toolkit
