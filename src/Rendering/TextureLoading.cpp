#include "TextureLoading.h"

#include <DDSTextureLoader.h>

namespace Kest {

bool IsDdsName(const std::wstring& name) {
    return name.find(L".dds") != std::wstring::npos;
}

bool IsDdsName(const std::string& name) {
    return name.find(".dds") != std::string::npos;
}

// The imaging component's decoder is not part of the build yet: images other than DDS fail to load, which
// leaves the texture invalid exactly as a decoder failure would.
HRESULT LoadTextureFromFile(ID3D11Device* device, const std::wstring& path, ID3D11Resource** texture,
                            ID3D11ShaderResourceView** view) {
    if (IsDdsName(path)) {
        return Toolkit::CreateDDSTextureFromFile(device, path.c_str(), texture, view, 0);
    }
    return E_NOTIMPL;
}

HRESULT LoadTextureFromMemory(ID3D11Device* device, const std::string& name, const uint8_t* bytes,
                              size_t size, ID3D11Resource** texture, ID3D11ShaderResourceView** view) {
    if (IsDdsName(name)) {
        return Toolkit::CreateDDSTextureFromMemory(device, bytes, size, texture, view, 0);
    }
    return E_NOTIMPL;
}

} // namespace Kest
