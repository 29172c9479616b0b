/*
 * Wraps a Direct3D 2D texture for the scene. Each loading constructor fills the texture and
 * shader-resource view from a different source (an existing texture, a file or bytes in memory)
 * and then makes the sampler. The empty constructor leaves all three fields for RenderTexture_D3D.
 * The object holds one reference to each non-null pointer and releases it in the destructor.
 * IsValid checks only the texture, so a texture without a view still reports valid.
 */
#include "Texture_D3D.h"

#include "BackendResult.h"
#include "TextureLoading.h"
#include "TextureViewFormat.h"

namespace Kest {

Texture_D3D::Texture_D3D(ID3D11Texture2D* existing, ID3D11Device* device, ID3D11DeviceContext* context)
    : Base_D3D(device, context) {
    // A null texture leaves the object invalid, but a sampler is still made below.
    if (existing) {
        texture = existing;
        // The caller keeps its own reference, and this one belongs to the destructor.
        texture->AddRef();
        D3D11_TEXTURE2D_DESC description{};
        texture->GetDesc(&description);

        D3D11_SHADER_RESOURCE_VIEW_DESC view{};
        view.Format = ShaderViewFormatFor(description.Format);
        view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
        view.Texture2D.MostDetailedMip = 0;
        // The view exposes mip 0 only, whatever the texture's mip count is.
        view.Texture2D.MipLevels = 1;
        // If view creation fails, shaderResourceView stays null while IsValid still reports true.
        device->CreateShaderResourceView(texture, &view, &shaderResourceView);
    }
    CreateSampler();
}

Texture_D3D::Texture_D3D(const std::wstring& path, ID3D11Device* device, ID3D11DeviceContext* context)
    : Base_D3D(device, context) {
    ID3D11Resource* resource = nullptr;
    ID3D11ShaderResourceView* view = nullptr;
    const HRESULT result = LoadTextureFromFile(device, path, &resource, &view);
    // AdoptLoaded takes over both references, either keeping them in the fields or releasing them.
    AdoptLoaded(result, resource, view);
    CreateSampler();
}

Texture_D3D::Texture_D3D(const std::string& name, const void* bytes, uint32_t size, ID3D11Device* device,
                         ID3D11DeviceContext* context)
    : Base_D3D(device, context) {
    ID3D11Resource* resource = nullptr;
    ID3D11ShaderResourceView* view = nullptr;
    const HRESULT result =
        LoadTextureFromMemory(device, name, static_cast<const uint8_t*>(bytes), size, &resource, &view);
    AdoptLoaded(result, resource, view);
    CreateSampler();
}

Texture_D3D::Texture_D3D(ID3D11Device* device, ID3D11DeviceContext* context) : Base_D3D(device, context) {}

Texture_D3D::~Texture_D3D() {
    if (texture) {
        texture->Release();
    }
    if (shaderResourceView) {
        shaderResourceView->Release();
    }
    if (sampler) {
        sampler->Release();
    }
}

bool Texture_D3D::IsValid() {
    return texture != nullptr;
}

int Texture_D3D::CopyTo(ITexture* destination) {
    auto* target = dynamic_cast<Texture_D3D*>(destination);
    if (!target) {
        // Both sides must be Direct3D textures, and a texture of any other kind gets this code.
        return NOT_A_D3D_TEXTURE;
    }
    // Direct3D ignores a copy it cannot make; a texture that holds nothing has nothing to copy to or from.
    if (texture && target->texture) {
        // CopyResource takes the destination first, so this object's texture is copied into the
        // target's.
        context->CopyResource(target->texture, texture);
    }
    return BACKEND_OK;
}

ID3D11Texture2D* Texture_D3D::GetNativeTexture() {
    return texture;
}

void Texture_D3D::CreateSampler() {
    // Without a device no sampler is made, and GetSampler returns null.
    if (!device) {
        return;
    }
    D3D11_SAMPLER_DESC description{};
    // Uses trilinear filtering with wrap addressing on every axis; a MaxLOD of D3D11_FLOAT32_MAX
    // leaves every mip level reachable.
    description.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
    description.AddressU = D3D11_TEXTURE_ADDRESS_WRAP;
    description.AddressV = D3D11_TEXTURE_ADDRESS_WRAP;
    description.AddressW = D3D11_TEXTURE_ADDRESS_WRAP;
    description.MipLODBias = 0.0f;
    description.MaxAnisotropy = 0;
    description.ComparisonFunc = D3D11_COMPARISON_NEVER;
    description.MinLOD = 0.0f;
    description.MaxLOD = D3D11_FLOAT32_MAX;
    device->CreateSamplerState(&description, &sampler);
}

void Texture_D3D::AdoptLoaded(HRESULT result, ID3D11Resource* resource, ID3D11ShaderResourceView* view) {
    // QueryInterface adds its own reference to texture, so the decoder's reference to resource is
    // released below either way.
    if (SUCCEEDED(result) && resource &&
        SUCCEEDED(resource->QueryInterface(IID_ID3D11Texture2D, reinterpret_cast<void**>(&texture)))) {
        shaderResourceView = view;
        // Cleared so that the view's reference passes to the field instead of being released
        // below.
        view = nullptr;
    }
    if (resource) {
        resource->Release();
    }
    if (view) {
        view->Release();
    }
}

} // namespace Kest
