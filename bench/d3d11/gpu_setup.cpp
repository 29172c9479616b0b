/*
 * Implements the gpu_setup.h helpers on Direct3D 11. Every creation call's HRESULT goes through
 * Check, which turns a failure into a SetupError naming the step. Shader source is compiled at run
 * time with D3DCompile into a vertex shader, a pixel shader and an input layout checked against
 * the vertex shader's code. The bench device lives in a file-level pointer: CreateBenchDevice sets
 * it only after creation succeeds, BenchDevice dereferences it, and ReleaseBenchDevice flushes,
 * deletes and clears it. BenchDevice is therefore usable only between those two calls.
 */
#include "gpu_setup.h"

#include <d3dcompiler.h>

#include <iterator>

namespace {

// Null until CreateBenchDevice succeeds, and null again after ReleaseBenchDevice.
GpuDevice* benchDevice = nullptr;

// The message is only the step's name followed by " failed"; the HRESULT value itself is not kept.
void Check(HRESULT hr, const char* what) {
    if (FAILED(hr)) {
        throw SetupError(std::string(what) + " failed");
    }
}

// Passes no macros and no include handler, and compiles with no flags. The compiler's error text
// is appended to the exception when D3DCompile produced any.
Com<ID3DBlob> Compile(const std::string& hlsl, const char* entry, const char* profile) {
    Com<ID3DBlob> code;
    Com<ID3DBlob> errors;
    const HRESULT hr =
        D3DCompile(hlsl.data(), hlsl.size(), nullptr, nullptr, nullptr, entry, profile, 0, 0, &code, &errors);
    // A missing code blob is also treated as a failure, so the caller never dereferences a null
    // blob even if the HRESULT is a success.
    if (FAILED(hr) || !code) {
        std::string message = std::string("D3DCompile of ") + entry + " failed";
        if (errors) {
            // Uses the blob's size rather than relying on a terminating zero in its text.
            message += ": " + std::string(static_cast<const char*>(errors->GetBufferPointer()),
                                          errors->GetBufferSize());
        }
        throw SetupError(message);
    }
    return code;
}

} // namespace

void CreateGpuDevice(GpuDevice& out) {
    // Levels are tried in order, 11_1 before 11_0. The level obtained is not kept (the nullptr
    // argument), and the null adapter means the default one.
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0};
    Check(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
                            levels, static_cast<UINT>(std::size(levels)), D3D11_SDK_VERSION, &out.device,
                            nullptr, &out.context),
          "D3D11CreateDevice");
}

// Sets only the two shaders and the input layout; callers bind vertex buffers, topology, textures
// and samplers themselves.
void Program::Bind(ID3D11DeviceContext* context) const {
    context->VSSetShader(vertexShader, nullptr, 0);
    context->PSSetShader(pixelShader, nullptr, 0);
    context->IASetInputLayout(inputLayout);
}

// Both entry points come from the same source, so each HLSL string must define main and PShader.
// CreateInputLayout checks the Vertex layout against the vertex shader's input signature. That is
// why every shader's VInput here declares all the Vertex fields, even ones it never reads.
void CompileProgram(ID3D11Device* device, const std::string& hlsl, Program& out) {
    Com<ID3DBlob> vertexCode = Compile(hlsl, "main", "vs_4_0");
    Com<ID3DBlob> pixelCode = Compile(hlsl, "PShader", "ps_4_0");
    Check(device->CreateVertexShader(vertexCode->GetBufferPointer(), vertexCode->GetBufferSize(), nullptr,
                                     &out.vertexShader),
          "CreateVertexShader");
    Check(device->CreatePixelShader(pixelCode->GetBufferPointer(), pixelCode->GetBufferSize(), nullptr,
                                    &out.pixelShader),
          "CreatePixelShader");
    Check(device->CreateInputLayout(Kest::VERTEX_LAYOUT, Kest::VERTEX_LAYOUT_ELEMENT_COUNT,
                                    vertexCode->GetBufferPointer(), vertexCode->GetBufferSize(),
                                    &out.inputLayout),
          "CreateInputLayout");
}

// Bound as both render target and shader resource, so a pass can draw into it and a later pass can
// sample it. The size is stored for viewports. If a step throws, out keeps what was already made.
void CreateRenderTarget(ID3D11Device* device, UINT width, UINT height, RenderTarget& out) {
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc = {1, 0};
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
    Check(device->CreateTexture2D(&desc, nullptr, &out.texture), "CreateTexture2D (render target)");
    Check(device->CreateRenderTargetView(out.texture, nullptr, &out.targetView), "CreateRenderTargetView");
    Check(device->CreateShaderResourceView(out.texture, nullptr, &out.resourceView),
          "CreateShaderResourceView");
    out.width = width;
    out.height = height;
}

void CreatePatternTexture(ID3D11Device* device, UINT size, Com<ID3D11Texture2D>& texture,
                          Com<ID3D11ShaderResourceView>& view) {
    // Red is x and green is y, both cut to their low byte (x = 300 gives 44). Blue is a
    // checkerboard of 32-pixel squares: x = 40, y = 10 gives (1 ^ 0) & 1 = 1, so 255.
    std::vector<uint8_t> pixels(size_t(size) * size * 4);
    for (UINT y = 0; y < size; ++y) {
        for (UINT x = 0; x < size; ++x) {
            uint8_t* p = &pixels[(size_t(y) * size + x) * 4];
            p[0] = static_cast<uint8_t>(x);
            p[1] = static_cast<uint8_t>(y);
            p[2] = static_cast<uint8_t>(((x / 32) ^ (y / 32)) & 1 ? 255 : 0);
            p[3] = 255;
        }
    }
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = size;
    desc.Height = size;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc = {1, 0};
    desc.Usage = D3D11_USAGE_IMMUTABLE;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    // The row pitch is size * 4 bytes, tightly packed. The slice pitch is unused for a 2D texture.
    const D3D11_SUBRESOURCE_DATA data{pixels.data(), size * 4, 0};
    Check(device->CreateTexture2D(&desc, &data, &texture), "CreateTexture2D (pattern)");
    Check(device->CreateShaderResourceView(texture, nullptr, &view), "CreateShaderResourceView (pattern)");
}

void CreateLinearSampler(ID3D11Device* device, Com<ID3D11SamplerState>& out) {
    D3D11_SAMPLER_DESC desc{};
    // Clamping makes coordinates outside 0..1, such as the distortion grid's bent edges, take the
    // edge texels.
    desc.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
    desc.AddressU = D3D11_TEXTURE_ADDRESS_CLAMP;
    desc.AddressV = D3D11_TEXTURE_ADDRESS_CLAMP;
    desc.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    desc.ComparisonFunc = D3D11_COMPARISON_NEVER;
    desc.MaxLOD = D3D11_FLOAT32_MAX;
    Check(device->CreateSamplerState(&desc, &out), "CreateSamplerState");
}

void CreateBuffer(ID3D11Device* device, UINT bindFlags, D3D11_USAGE usage, const void* data, UINT bytes,
                  Com<ID3D11Buffer>& out) {
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = bytes;
    desc.Usage = usage;
    desc.BindFlags = bindFlags;
    // Only dynamic buffers get CPU write access, which Map with WRITE_DISCARD requires.
    desc.CPUAccessFlags = usage == D3D11_USAGE_DYNAMIC ? D3D11_CPU_ACCESS_WRITE : 0;
    // Pitches mean nothing for buffers. A null data pointer creates the buffer without contents,
    // which an immutable buffer cannot be, so callers pass data for those.
    const D3D11_SUBRESOURCE_DATA initial{data, 0, 0};
    Check(device->CreateBuffer(&desc, data ? &initial : nullptr, &out), "CreateBuffer");
}

// Clip x and y are mapped to u and v with v flipped: (-1, 1) gives (0, 0) and (1, -1) gives (1,
// 1). Chroma is 1, so a vignette leaves it unchanged.
std::vector<Kest::Vertex> FullScreenQuad() {
    const auto corner = [](float x, float y) {
        const float u = (x + 1.0f) * 0.5f;
        const float v = (1.0f - y) * 0.5f;
        return Kest::Vertex{{x, y, 0.5f}, {u, v}, {u, v}, {u, v}, 1.0f};
    };
    return {corner(-1, 1), corner(1, 1), corner(-1, -1), corner(-1, -1), corner(1, 1), corner(1, -1)};
}

void SetViewport(ID3D11DeviceContext* context, float x, float y, float width, float height) {
    const D3D11_VIEWPORT viewport{x, y, width, height, 0.0f, 1.0f};
    context->RSSetViewports(1, &viewport);
}

// Not checked for null; valid only between CreateBenchDevice and ReleaseBenchDevice.
GpuDevice& BenchDevice() {
    return *benchDevice;
}

// The pointer is published only after CreateGpuDevice returns. On an exception the half-made
// device is deleted and the error rethrown, leaving benchDevice null.
void CreateBenchDevice() {
    auto* created = new GpuDevice;
    try {
        CreateGpuDevice(*created);
    } catch (...) {
        delete created;
        throw;
    }
    benchDevice = created;
}

// Clears bound state and flushes before deleting; deleting releases the device and context that
// the Com members hold.
void ReleaseBenchDevice() {
    if (benchDevice != nullptr) {
        benchDevice->context->ClearState();
        benchDevice->context->Flush();
    }
    delete benchDevice;
    benchDevice = nullptr;
}
