/*
 * Shared helpers for the D3D11 tests: sampler and texture descriptions, two HLSL programs, vertex
 * builders, and the D3D11Test methods that compile, bind and draw. BindProgram compiles one source
 * twice, with vertex entry `main` and pixel entry `PShader`, so every program source must define
 * both. Draw makes a new vertex buffer on each call, and the fixture owns that buffer until
 * TearDown releases it. DrawSampling chains these calls: it binds a target, the program, the
 * caller's views and a point sampler, draws one triangle over the viewport, and reads the target
 * back.
 */
#include "d3d11_fixture.h"

#include <d3dcompiler.h>

#include <chrono>
#include <thread>

#include "kest_platform/d3d11_statistics.h"

// Point filtering with clamp addressing means each sample returns one texel unblended. MaxLOD
// D3D11_FLOAT32_MAX leaves every mip reachable.
const D3D11_SAMPLER_DESC kPointClampSampler{D3D11_FILTER_MIN_MAG_MIP_POINT,
                                            D3D11_TEXTURE_ADDRESS_CLAMP,
                                            D3D11_TEXTURE_ADDRESS_CLAMP,
                                            D3D11_TEXTURE_ADDRESS_CLAMP,
                                            0,
                                            0,
                                            D3D11_COMPARISON_NEVER,
                                            {0, 0, 0, 0},
                                            0,
                                            D3D11_FLOAT32_MAX};

// A single-mip R8G8B8A8 texture made for sharing through an NT handle and guarded by a keyed
// mutex, with bind flags chosen by the caller.
D3D11_TEXTURE2D_DESC SharedDesc(UINT width, UINT height, UINT bindFlags) {
    return {width,
            height,
            1,
            1,
            DXGI_FORMAT_R8G8B8A8_UNORM,
            {1, 0},
            D3D11_USAGE_DEFAULT,
            bindFlags,
            0,
            D3D11_RESOURCE_MISC_SHARED_NTHANDLE | D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX};
}

// The vertex colour travels in texture-coordinate slots: uvR gives red and green, and uvG gives
// blue and alpha. This matches how Coloured packs an Rgba.
const std::string kColourShader = R"(
struct VInput { float4 position : POSITION; float2 uvR : TEXCOORD0; float2 uvG : TEXCOORD1;
                float2 uvB : TEXCOORD2; float2 chroma : TEXCOORD3; };
struct VOutput { float4 position : SV_POSITION; float4 colour : COLOR0; };
VOutput main(VInput input) {
    VOutput output;
    output.position = float4(input.position.xyz, 1.0);
    output.colour = float4(input.uvR, input.uvG.x, input.uvG.y);
    return output;
}
float4 PShader(VOutput input) : SV_TARGET { return input.colour; }
)";

// Samples t0 through s0 at the interpolated coordinate. It needs a view and a sampler bound, as
// DrawSampling does.
const std::string kTextureShader = R"(
Texture2D tex : register(t0);
SamplerState smp : register(s0);
struct VInput { float4 position : POSITION; float2 uv : TEXCOORD0; };
struct VOutput { float4 position : SV_POSITION; float2 uv : TEXCOORD0; };
VOutput main(VInput input) {
    VOutput output;
    output.position = input.position;
    output.uv = input.uv;
    return output;
}
float4 PShader(VOutput input) : SV_TARGET { return tex.Sample(smp, input.uv); }
)";

// Polls every 10 ms for up to 10 s, stopping as soon as the count reaches zero. It returns the
// last count, so a nonzero result means the deadline passed first.
size_t SettledDeferredDestructions(ID3D11Device* device) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    size_t count = kest::platform::DeferredDestructionCount(device);
    while (count != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        count = kest::platform::DeferredDestructionCount(device);
    }
    return count;
}

Vertex Coloured(float x, float y, float z, Rgba c) {
    // Each 8-bit channel is divided by 255, so 255 becomes 1.0 and 0 stays 0. The pairs fill uvR
    // and uvG as kColourShader reads them.
    return {{x, y, z}, {c.r / 255.0f, c.g / 255.0f}, {c.b / 255.0f, c.a / 255.0f}, {0, 0}, 0};
}

std::vector<Vertex> Quad(float x0, float y0, float x1, float y1, float z, Rgba c) {
    // Two triangles, top-left → top-right → bottom-left and bottom-left → top-right →
    // bottom-right, both clockwise on screen. That is the winding the default rasterizer state
    // keeps when it culls back faces.
    return {Coloured(x0, y1, z, c), Coloured(x1, y1, z, c), Coloured(x0, y0, z, c),
            Coloured(x0, y0, z, c), Coloured(x1, y1, z, c), Coloured(x1, y0, z, c)};
}

void D3D11Test::TearDown() {
    // The buffers are held as raw pointers, so each one is released by hand, before the base
    // TearDown.
    for (ID3D11Buffer* buffer : buffers) {
        buffer->Release();
    }
    buffers.clear();
    layout.Reset();
    vs.Reset();
    ps.Reset();
    D3D11DeviceTest::TearDown();
}

std::vector<uint8_t> D3D11Test::Compile(const std::string& source, const char* entry, const char* profile) {
    Com<ID3DBlob> code;
    Com<ID3DBlob> errors;
    const HRESULT hr = D3DCompile(source.c_str(), source.size(), nullptr, nullptr, nullptr, entry, profile, 0,
                                  0, &code, &errors);
    // On failure the compiler's error text is streamed into the message. An empty result then
    // makes the later Create*Shader call fail its ASSERT.
    EXPECT_EQ(hr, S_OK) << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
    if (!code) {
        return {};
    }
    const auto* bytes = static_cast<const uint8_t*>(code->GetBufferPointer());
    return {bytes, bytes + code->GetBufferSize()};
}

ID3D11Buffer* D3D11Test::MakeVertexBuffer(const std::vector<Vertex>& vertices, D3D11_USAGE usage) {
    D3D11_BUFFER_DESC desc{};
    // The buffer is sized exactly to the vertices, with the initial data supplied at creation. The
    // pitches in the subresource data are 0 because they do not apply to buffers.
    desc.ByteWidth = UINT(vertices.size() * sizeof(Vertex));
    desc.Usage = usage;
    desc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
    desc.CPUAccessFlags = usage == D3D11_USAGE_DYNAMIC ? D3D11_CPU_ACCESS_WRITE : 0;
    const D3D11_SUBRESOURCE_DATA data{vertices.data(), 0, 0};
    ID3D11Buffer* buffer = nullptr;
    EXPECT_EQ(device->CreateBuffer(&desc, &data, &buffer), S_OK);
    // The buffer is recorded so that TearDown releases it; callers must not release the pointer
    // themselves.
    buffers.push_back(buffer);
    return buffer;
}

void D3D11Test::BindProgram(const std::string& source) {
    const auto vsCode = Compile(source, "main", "vs_4_0");
    const auto psCode = Compile(source, "PShader", "ps_4_0");
    ASSERT_EQ(device->CreateVertexShader(vsCode.data(), vsCode.size(), nullptr, &vs), S_OK);
    ASSERT_EQ(device->CreatePixelShader(psCode.data(), psCode.size(), nullptr, &ps), S_OK);
    // The element count 5 has to match kVertexLayout. Creation also checks the layout against the
    // vertex shader's input signature.
    ASSERT_EQ(device->CreateInputLayout(kVertexLayout, 5, vsCode.data(), vsCode.size(), &layout), S_OK);
    context->VSSetShader(vs, nullptr, 0);
    context->PSSetShader(ps, nullptr, 0);
    context->IASetInputLayout(layout);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
}

Image D3D11Test::DrawSampling(const std::string& source, const std::vector<ID3D11ShaderResourceView*>& views,
                              UINT width, UINT height) {
    Com<ID3D11SamplerState> sampler;
    EXPECT_EQ(device->CreateSamplerState(&kPointClampSampler, &sampler), S_OK);
    BindTarget(width, height);
    BindProgram(source);
    context->PSSetShaderResources(0, UINT(views.size()), views.data());
    ID3D11SamplerState* samplers[] = {sampler};
    context->PSSetSamplers(0, 1, samplers);
    // One triangle, from (-1, 1) to (3, 1) to (-1, -3), covers the whole clip square. Every
    // texture coordinate is (0, 0), so with point clamp sampling each pixel takes texel (0, 0) of
    // the bound view.
    Draw({{{-1, 1, 0.5f}, {0, 0}, {0, 0}, {0, 0}, 0},
          {{3, 1, 0.5f}, {0, 0}, {0, 0}, {0, 0}, 0},
          {{-1, -3, 0.5f}, {0, 0}, {0, 0}, {0, 0}, 0}});
    return Read(target);
}

void D3D11Test::Draw(const std::vector<Vertex>& vertices) {
    // A fresh buffer per call means an earlier draw's vertices are never overwritten while that
    // draw may still be pending.
    ID3D11Buffer* buffer = MakeVertexBuffer(vertices);
    const UINT stride = sizeof(Vertex);
    const UINT offset = 0;
    context->IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
    context->Draw(UINT(vertices.size()), 0);
}
