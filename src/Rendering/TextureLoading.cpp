/*
 * Routes texture loading to one of two DirectX toolkit decoders. Both loaders ask IsDdsName
 * whether the name or path holds ".dds" and hand everything else to the WIC decoder, so
 * "skin.dds.png" still goes to the DDS decoder. The trailing 0 is the decoders' size argument.
 */
#include "TextureLoading.h"

#include <DDSTextureLoader.h>
#include <WICTextureLoader.h>

namespace Kest {

bool IsDdsName(const std::wstring& name) {
    return name.find(L".dds") != std::wstring::npos;
}

bool IsDdsName(const std::string& name) {
    return name.find(".dds") != std::string::npos;
}

HRESULT LoadTextureFromFile(ID3D11Device* device, const std::wstring& path, ID3D11Resource** texture,
                            ID3D11ShaderResourceView** view) {
    if (IsDdsName(path)) {
        return Toolkit::CreateDDSTextureFromFile(device, path.c_str(), texture, view, 0);
    }
    return Toolkit::CreateWICTextureFromFile(device, path.c_str(), texture, view, 0);
}

HRESULT LoadTextureFromMemory(ID3D11Device* device, const std::string& name, const uint8_t* bytes,
                              size_t size, ID3D11Resource** texture, ID3D11ShaderResourceView** view) {
    if (IsDdsName(name)) {
        return Toolkit::CreateDDSTextureFromMemory(device, bytes, size, texture, view, 0);
    }
    return Toolkit::CreateWICTextureFromMemory(device, bytes, size, texture, view, 0);
}

} // namespace Kest
