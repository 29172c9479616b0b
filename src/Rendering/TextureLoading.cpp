#include "TextureLoading.h"

namespace Kest {

bool IsDdsName(const std::wstring& name) {
    return name.find(L".dds") != std::wstring::npos;
}

bool IsDdsName(const std::string& name) {
    return name.find(".dds") != std::string::npos;
}

// The toolkit's decoders are not part of the build yet: every image fails to load, which leaves the texture
// invalid exactly as a decoder failure would.
HRESULT LoadTextureFromFile(ID3D11Device*, const std::wstring&, ID3D11Resource**,
                            ID3D11ShaderResourceView**) {
    return E_NOTIMPL;
}

HRESULT LoadTextureFromMemory(ID3D11Device*, const std::string&, const uint8_t*, size_t, ID3D11Resource**,
                              ID3D11ShaderResourceView**) {
    return E_NOTIMPL;
}

} // namespace Kest
