// What the texture loaders share once the device has made a texture.
#pragma once

#include <d3d11.h>

namespace Toolkit {

// Hands the texture the device made to the caller's outputs (or passes on the device's refusal): creates its
// view when one is asked for, and keeps the texture only when the caller takes it.
template <typename TextureType>
HRESULT FinishResources(ID3D11Device* d3dDevice, HRESULT createResult, TextureType* created,
                        const D3D11_SHADER_RESOURCE_VIEW_DESC& viewDesc, ID3D11Resource** texture,
                        ID3D11ShaderResourceView** textureView) {
    if (FAILED(createResult)) {
        return createResult;
    }
    if (created == nullptr) {
        return E_FAIL;
    }
    if (textureView != nullptr) {
        ID3D11ShaderResourceView* view = nullptr;
        const HRESULT hr = d3dDevice->CreateShaderResourceView(created, &viewDesc, &view);
        if (FAILED(hr)) {
            created->Release();
            return hr;
        }
        *textureView = view;
    }
    if (texture != nullptr) {
        *texture = created;
    } else {
        created->Release();
    }
    return S_OK;
}

} // namespace Toolkit
