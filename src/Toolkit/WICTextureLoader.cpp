/*
 * Turns an image that WIC can decode, from memory or from a file, into a Direct3D 11 texture
 * and/or its view. The plain entries forward to the Ex entries with default usage, shader-resource
 * binding, no CPU-access or misc flags, and no forced sRGB. Each Ex entry clears the outputs and
 * checks its arguments, gets the WIC factory, and builds a decoder from a memory stream or a file
 * name. It then passes frame 0 to CreateTextureFromWicFrame. In this code, failures come back as
 * HRESULTs rather than exceptions.
 */
#include "WICTextureLoader.h"

#include <cstdint>

#include <windows.h>

#include <wincodec.h>

#include "ComReference.h"
#include "WicFactory.h"
#include "WicTextureCreation.h"

namespace Toolkit {

namespace {

// Clears the outputs and checks the arguments every entry shares.
HRESULT BeginLoad(ID3D11Device* d3dDevice, const void* source, ID3D11Resource** texture,
                  ID3D11ShaderResourceView** textureView) {
    // The outputs are cleared before any check, so a caller sees null even when the call returns
    // E_INVALIDARG.
    if (texture != nullptr) {
        *texture = nullptr;
    }
    if (textureView != nullptr) {
        *textureView = nullptr;
    }
    // At least one output must be asked for; a call with neither is rejected.
    if (d3dDevice == nullptr || source == nullptr || (texture == nullptr && textureView == nullptr)) {
        return E_INVALIDARG;
    }
    return S_OK;
}

HRESULT CreateFromDecoder(ID3D11Device* d3dDevice, IWICImagingFactory* factory, bool isWic2,
                          IWICBitmapDecoder* decoder, size_t maxsize, D3D11_USAGE usage,
                          unsigned int bindFlags, unsigned int cpuAccessFlags, unsigned int miscFlags,
                          bool forceSRGB, ID3D11Resource** texture, ID3D11ShaderResourceView** textureView) {
    ComReference<IWICBitmapFrameDecode> frame;
    // Only frame 0 is used, so an image with several frames loads its first.
    const HRESULT hr = decoder->GetFrame(0, frame.ReleaseAndGetAddressOf());
    if (FAILED(hr)) {
        return hr;
    }
    return CreateTextureFromWicFrame(d3dDevice, factory, isWic2, frame.Get(), maxsize, usage, bindFlags,
                                     cpuAccessFlags, miscFlags, forceSRGB, texture, textureView);
}

} // namespace

HRESULT CreateWICTextureFromMemory(ID3D11Device* d3dDevice, const uint8_t* wicData, size_t wicDataSize,
                                   ID3D11Resource** texture, ID3D11ShaderResourceView** textureView,
                                   size_t maxsize) {
    // maxsize is passed through unchanged to the Ex entry.
    return CreateWICTextureFromMemoryEx(d3dDevice, wicData, wicDataSize, maxsize, D3D11_USAGE_DEFAULT,
                                        D3D11_BIND_SHADER_RESOURCE, 0, 0, false, texture, textureView);
}

HRESULT CreateWICTextureFromFile(ID3D11Device* d3dDevice, const wchar_t* fileName, ID3D11Resource** texture,
                                 ID3D11ShaderResourceView** textureView, size_t maxsize) {
    return CreateWICTextureFromFileEx(d3dDevice, fileName, maxsize, D3D11_USAGE_DEFAULT,
                                      D3D11_BIND_SHADER_RESOURCE, 0, 0, false, texture, textureView);
}

HRESULT CreateWICTextureFromMemoryEx(ID3D11Device* d3dDevice, const uint8_t* wicData, size_t wicDataSize,
                                     size_t maxsize, D3D11_USAGE usage, unsigned int bindFlags,
                                     unsigned int cpuAccessFlags, unsigned int miscFlags, bool forceSRGB,
                                     ID3D11Resource** texture, ID3D11ShaderResourceView** textureView) {
    HRESULT hr = BeginLoad(d3dDevice, wicData, texture, textureView);
    if (FAILED(hr)) {
        return hr;
    }
    // Empty data is rejected before the factory is touched.
    if (wicDataSize == 0) {
        return E_FAIL;
    }
    // InitializeFromMemory takes a DWORD size, so anything above 32 bits is refused rather than
    // truncated.
    if (wicDataSize > UINT32_MAX) {
        return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
    }
    bool isWic2 = false;
    // isWic2 is passed on with the factory to the frame conversion.
    IWICImagingFactory* factory = GetWicFactory(isWic2);
    if (factory == nullptr) {
        return E_NOINTERFACE;
    }
    ComReference<IWICStream> stream;
    hr = factory->CreateStream(stream.ReleaseAndGetAddressOf());
    if (FAILED(hr)) {
        return hr;
    }
    // The stream reads the caller's bytes in place and never writes them.
    hr = stream->InitializeFromMemory(const_cast<uint8_t*>(wicData), static_cast<DWORD>(wicDataSize));
    if (FAILED(hr)) {
        return hr;
    }
    ComReference<IWICBitmapDecoder> decoder;
    // A null vendor means there is no preferred decoder, and metadata is read only on demand. The
    // stream reads the caller's bytes, so they must stay valid until this call returns.
    hr = factory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                          decoder.ReleaseAndGetAddressOf());
    if (FAILED(hr)) {
        return hr;
    }
    return CreateFromDecoder(d3dDevice, factory, isWic2, decoder.Get(), maxsize, usage, bindFlags,
                             cpuAccessFlags, miscFlags, forceSRGB, texture, textureView);
}

HRESULT CreateWICTextureFromFileEx(ID3D11Device* d3dDevice, const wchar_t* fileName, size_t maxsize,
                                   D3D11_USAGE usage, unsigned int bindFlags, unsigned int cpuAccessFlags,
                                   unsigned int miscFlags, bool forceSRGB, ID3D11Resource** texture,
                                   ID3D11ShaderResourceView** textureView) {
    HRESULT hr = BeginLoad(d3dDevice, fileName, texture, textureView);
    if (FAILED(hr)) {
        return hr;
    }
    bool isWic2 = false;
    IWICImagingFactory* factory = GetWicFactory(isWic2);
    if (factory == nullptr) {
        return E_NOINTERFACE;
    }
    ComReference<IWICBitmapDecoder> decoder;
    // The file is opened for reading only, and a name that cannot be opened or decoded returns the
    // decoder's HRESULT.
    hr = factory->CreateDecoderFromFilename(fileName, nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                            decoder.ReleaseAndGetAddressOf());
    if (FAILED(hr)) {
        return hr;
    }
    // The decoder is released on return, after the texture is made.
    return CreateFromDecoder(d3dDevice, factory, isWic2, decoder.Get(), maxsize, usage, bindFlags,
                             cpuAccessFlags, miscFlags, forceSRGB, texture, textureView);
}

} // namespace Toolkit
