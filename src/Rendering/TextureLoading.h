// The image decoders behind Texture_D3D: DDS for names that contain ".dds", the imaging component for the
// rest. Each makes the texture (default usage, shader-resource binding, no size limit) and its view.
#pragma once

#include <cstdint>
#include <string>

#include <d3d11.h>

namespace Kest {

// The case-sensitive test that picks the DDS decoder: ".dds" anywhere in the name or path.
bool IsDdsName(const std::wstring& name);
bool IsDdsName(const std::string& name);

HRESULT LoadTextureFromFile(ID3D11Device* device, const std::wstring& path, ID3D11Resource** texture,
                            ID3D11ShaderResourceView** view);
HRESULT LoadTextureFromMemory(ID3D11Device* device, const std::string& name, const uint8_t* bytes,
                              size_t size, ID3D11Resource** texture, ID3D11ShaderResourceView** view);

} // namespace Kest
