// Set-up shared by the Direct3D 11 benchmarks: the device, HLSL compiled at set-up, textures, buffers. Every
// helper throws SetupError on failure, so a benchmark reports it and stops instead of timing a broken frame.
#pragma once

#include "com_holder.h"

#include "Vertex.h"

#include <d3d11.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

struct SetupError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct GpuDevice {
    Com<ID3D11Device> device;
    Com<ID3D11DeviceContext> context;
};

// A hardware device and its immediate context, with no window.
void CreateGpuDevice(GpuDevice& out);

// A vertex shader ("main", vs_4_0) with the five-element Vertex layout, and a pixel shader ("PShader",
// ps_4_0).
struct Program {
    Com<ID3D11VertexShader> vertexShader;
    Com<ID3D11PixelShader> pixelShader;
    Com<ID3D11InputLayout> inputLayout;
    void Bind(ID3D11DeviceContext* context) const;
};
void CompileProgram(ID3D11Device* device, const std::string& hlsl, Program& out);

// An R8G8B8A8 texture usable as a render target and a shader input.
struct RenderTarget {
    Com<ID3D11Texture2D> texture;
    Com<ID3D11RenderTargetView> targetView;
    Com<ID3D11ShaderResourceView> resourceView;
    UINT width = 0;
    UINT height = 0;
};
void CreateRenderTarget(ID3D11Device* device, UINT width, UINT height, RenderTarget& out);

// An immutable R8G8B8A8 texture filled with a pattern, and its view.
void CreatePatternTexture(ID3D11Device* device, UINT size, Com<ID3D11Texture2D>& texture,
                          Com<ID3D11ShaderResourceView>& view);

// A linear, clamping sampler.
void CreateLinearSampler(ID3D11Device* device, Com<ID3D11SamplerState>& out);

// A vertex or index buffer with its data; dynamic buffers are writable from the CPU.
void CreateBuffer(ID3D11Device* device, UINT bindFlags, D3D11_USAGE usage, const void* data, UINT bytes,
                  Com<ID3D11Buffer>& out);

// Two clockwise triangles covering clip space, with all three texture coordinates spanning the texture.
std::vector<Kest::Vertex> FullScreenQuad();

void SetViewport(ID3D11DeviceContext* context, float x, float y, float width, float height);

// The device every benchmark of the program draws with, made by main before the benchmarks run.
GpuDevice& BenchDevice();
void CreateBenchDevice();
void ReleaseBenchDevice();
