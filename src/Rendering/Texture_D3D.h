// A Direct3D texture with the shader-resource view and sampler through which shaders read it.
#pragma once

#include "Base_D3D.h"
#include "SceneInterfaces.h"

#include <cstdint>
#include <string>

namespace Kest {

class Texture_D3D : public Base_D3D, public ITexture {
public:
    // Takes one reference to an existing texture and views it (typeless formats get a typed view).
    Texture_D3D(ID3D11Texture2D* existing, ID3D11Device* device, ID3D11DeviceContext* context);
    // Decodes an image file; a path holding ".dds" goes to the DDS decoder.
    Texture_D3D(const std::wstring& path, ID3D11Device* device, ID3D11DeviceContext* context);
    // Decodes an image in memory; the name only chooses the decoder.
    Texture_D3D(const std::string& name, const void* bytes, uint32_t size, ID3D11Device* device,
                ID3D11DeviceContext* context);
    // Nothing yet: a render texture places its colour texture, view and sampler here.
    Texture_D3D(ID3D11Device* device, ID3D11DeviceContext* context);
    ~Texture_D3D() override;

    Texture_D3D(const Texture_D3D&) = delete;
    Texture_D3D& operator=(const Texture_D3D&) = delete;

    bool IsValid() override;
    int CopyTo(ITexture* destination) override;
    ID3D11Texture2D* GetNativeTexture() override;

    // Without references, for binding.
    ID3D11ShaderResourceView* GetShaderResourceView() const { return shaderResourceView; }
    ID3D11SamplerState* GetSampler() const { return sampler; }

private:
    // Makes its colour texture, view and sampler here.
    friend class RenderTexture_D3D;

    void CreateSampler();
    // Keeps a decoded resource only when it is a two-dimensional texture (the rest of the system treats the
    // field as one); anything else is released and the texture stays invalid.
    void AdoptLoaded(HRESULT result, ID3D11Resource* resource, ID3D11ShaderResourceView* view);

    ID3D11Texture2D* texture = nullptr;
    ID3D11ShaderResourceView* shaderResourceView = nullptr;
    ID3D11SamplerState* sampler = nullptr;
};

} // namespace Kest
