// The scene objects the backend makes on its device and immediate context. None checks that the backend is
// initialised, and a constructor's failure shows in the object it returns.
#include "Backend_D3D.h"
#include "Shader_D3D.h"
#include "Texture_D3D.h"

#include "../RuntimeCommon/ExePath.h"
#include "../RuntimeCommon/PathSeparator.h"
#include "../RuntimeCommon/TextConversion.h"

namespace Kest {

std::shared_ptr<ITexture> Backend_D3D::CreateTextureFromMemory(std::string name, const void* bytes,
                                                               uint32_t size) {
    return std::make_shared<Texture_D3D>(name, bytes, size, device, context);
}

std::shared_ptr<ITexture> Backend_D3D::CreateTextureFromFile(std::string relativePath) {
    const std::wstring path =
        ToUtf16(GetExePath(false)) + static_cast<wchar_t>(PATH_SEPARATOR) + ToUtf16(relativePath);
    return std::make_shared<Texture_D3D>(path, device, context);
}

std::shared_ptr<ITexture> Backend_D3D::CreateTextureFromResource(ID3D11Texture2D* texture) {
    return std::make_shared<Texture_D3D>(texture, device, context);
}

std::shared_ptr<IShader> Backend_D3D::CreateShader(std::string name, const char* hlsl, uint32_t length) {
    return std::make_shared<Shader_D3D>(std::move(name), hlsl, length, device, context);
}

std::shared_ptr<IShader> Backend_D3D::LoadShader(std::string name) {
    return std::make_shared<Shader_D3D>(std::move(name), device, context);
}

} // namespace Kest
