// A vertex and a pixel shader compiled at run time from HLSL, with the Vertex input layout and an optional
// texture for the pixel stage. Entry points: "main" (vs_4_0) and "PShader" (ps_4_0). Any compiler diagnostic,
// a warning included, leaves the shader invalid; the diagnostic goes to the debugger output only.
#pragma once

#include "Base_D3D.h"
#include "SceneInterfaces.h"

#include <cstdint>
#include <memory>
#include <string>

#include <d3dcommon.h>

namespace Kest {

class Shader_D3D final : public Base_D3D, public IShader {
public:
    // Compiles exactly length bytes of text (a terminating zero among them ends the text).
    Shader_D3D(std::string name, const char* hlsl, uint32_t length, ID3D11Device* device,
               ID3D11DeviceContext* context);
    // Compiles the file "hlsl\<name>.hlsl" in the executable's folder; a missing file leaves it invalid.
    Shader_D3D(std::string name, ID3D11Device* device, ID3D11DeviceContext* context);
    ~Shader_D3D();

    Shader_D3D(const Shader_D3D&) = delete;
    Shader_D3D& operator=(const Shader_D3D&) = delete;

    bool IsValid() override;
    void Bind() override;
    void SetTexture(std::shared_ptr<ITexture> newTexture) override;

    // Empties pixel-shader resource slot 0 after a draw; the sampler stays bound.
    void UnbindTexture();

private:
    void CreateShaders(ID3DBlob* vertexCode, ID3DBlob* pixelCode);

    bool compiled = false;
    ID3D11VertexShader* vertexShader = nullptr;
    ID3D11PixelShader* pixelShader = nullptr;
    ID3D11InputLayout* inputLayout = nullptr;
    std::shared_ptr<ITexture> texture;
};

} // namespace Kest
