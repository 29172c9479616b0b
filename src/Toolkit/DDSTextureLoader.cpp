/*
 * Turns a DirectDraw Surface image, held in memory or read from a file, into a Direct3D 11 texture
 * and view. Every entry first runs BeginLoad, which clears the outputs and rejects bad arguments.
 * The memory path then parses the headers in place with GetDdsHeaders, while the file path reads
 * the whole file with ReadDdsFile. Both meet in CreateFromHeaders, which hands the headers and
 * pixel bytes to CreateTextureFromDdsData. The two plain entries forward to the Ex ones with
 * defaults.
 */
#include "DDSTextureLoader.h"

#include <memory>

#include "DdsFile.h"
#include "DdsHeader.h"
#include "DdsPixelFormat.h"
#include "DdsTextureCreation.h"

namespace Toolkit {

namespace {

// Clears the outputs and checks the arguments every entry shares.
HRESULT BeginLoad(ID3D11Device* d3dDevice, const void* source, ID3D11Resource** texture,
                  ID3D11ShaderResourceView** textureView, DDS_ALPHA_MODE* alphaMode) {
    // Outputs are cleared before any check, so an early return leaves nulls and an unknown alpha
    // mode.
    if (texture != nullptr) {
        *texture = nullptr;
    }
    if (textureView != nullptr) {
        *textureView = nullptr;
    }
    if (alphaMode != nullptr) {
        *alphaMode = DDS_ALPHA_MODE_UNKNOWN;
    }
    // Asking for neither a texture nor a view is E_INVALIDARG; for the file entries, source is the
    // file name.
    if (d3dDevice == nullptr || source == nullptr || (texture == nullptr && textureView == nullptr)) {
        return E_INVALIDARG;
    }
    return S_OK;
}

// Makes the resources from parsed headers; the alpha mode is reported only when they were made.
HRESULT CreateFromHeaders(ID3D11Device* d3dDevice, const DdsHeaders& headers, const uint8_t* bitData,
                          size_t bitSize, size_t maxsize, D3D11_USAGE usage, unsigned int bindFlags,
                          unsigned int cpuAccessFlags, unsigned int miscFlags, bool forceSRGB,
                          ID3D11Resource** texture, ID3D11ShaderResourceView** textureView,
                          DDS_ALPHA_MODE* alphaMode) {
    const HRESULT hr =
        CreateTextureFromDdsData(d3dDevice, headers, bitData, bitSize, maxsize, usage, bindFlags,
                                 cpuAccessFlags, miscFlags, forceSRGB, texture, textureView);
    // A failed creation leaves alphaMode at the unknown value BeginLoad stored.
    if (SUCCEEDED(hr) && alphaMode != nullptr) {
        *alphaMode = GetDdsAlphaMode(headers);
    }
    return hr;
}

} // namespace

HRESULT CreateDDSTextureFromMemory(ID3D11Device* d3dDevice, const uint8_t* ddsData, size_t ddsDataSize,
                                   ID3D11Resource** texture, ID3D11ShaderResourceView** textureView,
                                   size_t maxsize, DDS_ALPHA_MODE* alphaMode) {
    // Default usage, shader-resource binding, no CPU access or misc flags and no sRGB forcing; the
    // Ex entry gets the same outputs to fill.
    return CreateDDSTextureFromMemoryEx(d3dDevice, ddsData, ddsDataSize, maxsize, D3D11_USAGE_DEFAULT,
                                        D3D11_BIND_SHADER_RESOURCE, 0, 0, false, texture, textureView,
                                        alphaMode);
}

HRESULT CreateDDSTextureFromFile(ID3D11Device* d3dDevice, const wchar_t* fileName, ID3D11Resource** texture,
                                 ID3D11ShaderResourceView** textureView, size_t maxsize,
                                 DDS_ALPHA_MODE* alphaMode) {
    return CreateDDSTextureFromFileEx(d3dDevice, fileName, maxsize, D3D11_USAGE_DEFAULT,
                                      D3D11_BIND_SHADER_RESOURCE, 0, 0, false, texture, textureView,
                                      alphaMode);
}

HRESULT CreateDDSTextureFromMemoryEx(ID3D11Device* d3dDevice, const uint8_t* ddsData, size_t ddsDataSize,
                                     size_t maxsize, D3D11_USAGE usage, unsigned int bindFlags,
                                     unsigned int cpuAccessFlags, unsigned int miscFlags, bool forceSRGB,
                                     ID3D11Resource** texture, ID3D11ShaderResourceView** textureView,
                                     DDS_ALPHA_MODE* alphaMode) {
    HRESULT hr = BeginLoad(d3dDevice, ddsData, texture, textureView, alphaMode);
    if (FAILED(hr)) {
        return hr;
    }
    DdsHeaders headers{};
    const uint8_t* bitData = nullptr;
    size_t bitSize = 0;
    // Parsed in place: bitData points into the caller's ddsData, which must stay valid until
    // CreateFromHeaders returns.
    hr = GetDdsHeaders(ddsData, ddsDataSize, &headers, &bitData, &bitSize);
    if (FAILED(hr)) {
        return hr;
    }
    return CreateFromHeaders(d3dDevice, headers, bitData, bitSize, maxsize, usage, bindFlags, cpuAccessFlags,
                             miscFlags, forceSRGB, texture, textureView, alphaMode);
}

HRESULT CreateDDSTextureFromFileEx(ID3D11Device* d3dDevice, const wchar_t* fileName, size_t maxsize,
                                   D3D11_USAGE usage, unsigned int bindFlags, unsigned int cpuAccessFlags,
                                   unsigned int miscFlags, bool forceSRGB, ID3D11Resource** texture,
                                   ID3D11ShaderResourceView** textureView, DDS_ALPHA_MODE* alphaMode) {
    HRESULT hr = BeginLoad(d3dDevice, fileName, texture, textureView, alphaMode);
    if (FAILED(hr)) {
        return hr;
    }
    // ddsData owns the file's bytes and bitData points into them, so it must live until
    // CreateFromHeaders returns; it is freed when this function returns.
    std::unique_ptr<uint8_t[]> ddsData;
    DdsHeaders headers{};
    const uint8_t* bitData = nullptr;
    size_t bitSize = 0;
    hr = ReadDdsFile(fileName, ddsData, &headers, &bitData, &bitSize);
    if (FAILED(hr)) {
        return hr;
    }
    return CreateFromHeaders(d3dDevice, headers, bitData, bitSize, maxsize, usage, bindFlags, cpuAccessFlags,
                             miscFlags, forceSRGB, texture, textureView, alphaMode);
}

} // namespace Toolkit
