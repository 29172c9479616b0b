/*
 * Compiles one HLSL text into a vertex and a pixel stage, and creates both shaders and the Vertex
 * input layout from the code. Each compilation goes through AcceptCompiledCode, so any diagnostic,
 * a warning included, stops construction, and the code blobs are released on every path. compiled
 * is set only when all three objects exist. Bind sets the stages, the layout and, for a
 * Texture_D3D, its view and sampler at slot 0; UnbindTexture empties that view slot.
 */
#include "Shader_D3D.h"

#include "ReleaseAndClear.h"
#include "ShaderCompilation.h"
#include "Texture_D3D.h"
#include "Vertex.h"

#include <d3dcompiler.h>

namespace Kest {
namespace {

ID3DBlob* CompileStage(const char* hlsl, uint32_t length, const char* entryPoint, const char* target) {
    ID3DBlob* code = nullptr;
    ID3DBlob* diagnostics = nullptr;
    const HRESULT result =
        D3DCompile(hlsl, length, nullptr, nullptr, nullptr, entryPoint, target, 0, 0, &code, &diagnostics);
    return AcceptCompiledCode(result, code, diagnostics);
}

} // namespace

Shader_D3D::Shader_D3D(std::string name, const char* hlsl, uint32_t length, ID3D11Device* device,
                       ID3D11DeviceContext* context)
    : Base_D3D(device, context), IShader(std::move(name)) {
    // A null text leaves the shader invalid, with compiled still false.
    if (!hlsl) {
        return;
    }
    ID3DBlob* vertexCode = CompileStage(hlsl, length, "main", "vs_4_0");
    if (!vertexCode) {
        return;
    }
    // The same text is compiled a second time with the pixel entry point.
    ID3DBlob* pixelCode = CompileStage(hlsl, length, "PShader", "ps_4_0");
    if (!pixelCode) {
        // The vertex code is released here because CreateShaders is never reached.
        vertexCode->Release();
        return;
    }
    CreateShaders(vertexCode, pixelCode);
    // The blobs are released after creation; the created objects do not need them.
    vertexCode->Release();
    pixelCode->Release();
}

Shader_D3D::~Shader_D3D() {
    ReleaseAndClear(vertexShader);
    ReleaseAndClear(pixelShader);
    ReleaseAndClear(inputLayout);
}

bool Shader_D3D::IsValid() {
    return compiled;
}

void Shader_D3D::Bind() {
    context->VSSetShader(vertexShader, nullptr, 0);
    context->PSSetShader(pixelShader, nullptr, 0);
    context->IASetInputLayout(inputLayout);
    // Only a Direct3D texture has a view and a sampler to bind; any other kind is passed over.
    if (auto* held = dynamic_cast<Texture_D3D*>(texture.get())) {
        ID3D11ShaderResourceView* view = held->GetShaderResourceView();
        ID3D11SamplerState* sampler = held->GetSampler();
        context->PSSetShaderResources(0, 1, &view);
        context->PSSetSamplers(0, 1, &sampler);
    }
}

void Shader_D3D::SetTexture(std::shared_ptr<ITexture> newTexture) {
    // A texture given to an invalid shader is dropped, so Bind never binds it.
    if (compiled) {
        texture = std::move(newTexture);
    }
}

void Shader_D3D::UnbindTexture() {
    if (compiled) {
        ID3D11ShaderResourceView* none = nullptr;
        context->PSSetShaderResources(0, 1, &none);
    }
}

void Shader_D3D::CreateShaders(ID3DBlob* vertexCode, ID3DBlob* pixelCode) {
    device->CreateVertexShader(vertexCode->GetBufferPointer(), vertexCode->GetBufferSize(), nullptr,
                               &vertexShader);
    device->CreatePixelShader(pixelCode->GetBufferPointer(), pixelCode->GetBufferSize(), nullptr,
                              &pixelShader);
    // The layout is checked against the vertex code's input signature, which is why the vertex
    // blob is passed.
    device->CreateInputLayout(VERTEX_LAYOUT, VERTEX_LAYOUT_ELEMENT_COUNT, vertexCode->GetBufferPointer(),
                              vertexCode->GetBufferSize(), &inputLayout);
    compiled = vertexShader && pixelShader && inputLayout;
    // Half a shader is none: binding an invalid shader unbinds both stages and the layout.
    if (!compiled) {
        ReleaseAndClear(vertexShader);
        ReleaseAndClear(pixelShader);
        ReleaseAndClear(inputLayout);
    }
}

} // namespace Kest
