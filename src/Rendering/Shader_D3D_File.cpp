// Shaders compiled from the files of the executable's "hlsl" folder (the compositor embeds its sources and
// does not use this form).
#include "Shader_D3D.h"

#include "ShaderCompilation.h"

#include "../RuntimeCommon/ExePath.h"
#include "../RuntimeCommon/TextConversion.h"

#include <d3dcompiler.h>
#include <direct.h>
#include <windows.h>

#include <cstdio>

namespace Kest {
namespace {

ID3DBlob* CompileFileStage(const std::wstring& path, const char* entryPoint, const char* target) {
    ID3DBlob* code = nullptr;
    ID3DBlob* diagnostics = nullptr;
    const HRESULT result =
        D3DCompileFromFile(path.c_str(), nullptr, nullptr, entryPoint, target, 0, 0, &code, &diagnostics);
    return AcceptCompiledCode(result, code, diagnostics);
}

} // namespace

// A missing file, or a folder of that name, leaves the shader invalid silently.
Shader_D3D::Shader_D3D(std::string name, ID3D11Device* device, ID3D11DeviceContext* context)
    : Base_D3D(device, context), IShader(std::move(name)) {
    char workingDirectory[MAX_PATH] = {};
    if (_getcwd(workingDirectory, MAX_PATH)) {
        std::printf("The current working directory is %s\n\n", workingDirectory);
    }

    const std::wstring path = ToUtf16(GetExePath(false) + "hlsl\\" + this->name + ".hlsl");
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return;
    }
    ID3DBlob* vertexCode = CompileFileStage(path, "main", "vs_4_0");
    if (!vertexCode) {
        return;
    }
    ID3DBlob* pixelCode = CompileFileStage(path, "PShader", "ps_4_0");
    if (!pixelCode) {
        vertexCode->Release();
        return;
    }
    CreateShaders(vertexCode, pixelCode);
    vertexCode->Release();
    pixelCode->Release();
}

} // namespace Kest
