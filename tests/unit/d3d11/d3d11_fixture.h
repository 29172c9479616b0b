// The shared device fixture with what the graphics layer's tests add: shaders compiled from text, a program
// of the system's vertex layout, vertex buffers and draws, and pixels read back.
#pragma once

#include <d3d11_1.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "com_holder.h"
#include "d3d11_device_fixture.h"
#include "pixels.h"
#include "vertex.h"

// Point sampling, clamped at the edges: each pixel shows one texel exactly.
extern const D3D11_SAMPLER_DESC kPointClampSampler;
// Draws the texture at t0, sampled with s0 at each vertex's first texture coordinates (entry points "main"
// and "PShader", for BindProgram).
extern const char* const kSamplingProgram;

// What the device still holds of the objects released on it, once that has stopped falling (ten seconds at
// most): the device frees them on a thread of its own once the work that may use them has run.
size_t SettledDeferredDestructions(ID3D11Device* device);

class D3D11Test : public D3D11DeviceTest {
protected:
    void TearDown() override;

    std::vector<uint8_t> Compile(const std::string& source, const char* entry, const char* profile);
    Image Read(ID3D11Resource* texture) { return ReadImage(device, context, texture); }
    ID3D11Buffer* MakeVertexBuffer(const std::vector<Vertex>& vertices,
                                   D3D11_USAGE usage = D3D11_USAGE_DEFAULT);
    // Compiles `source` (entry points "main" and "PShader") and binds both stages with the vertex layout.
    void BindProgram(const std::string& source);
    void Draw(const std::vector<Vertex>& vertices);
    // Draws one triangle over a new `width` x `height` target with the program of `source` (as BindProgram),
    // `views` bound from t0 on and point sampling at s0; gives the pixels drawn.
    Image DrawSampling(const std::string& source, const std::vector<ID3D11ShaderResourceView*>& views,
                       UINT width, UINT height);

    Com<ID3D11VertexShader> vs;
    Com<ID3D11PixelShader> ps;
    Com<ID3D11InputLayout> layout;
    std::vector<ID3D11Buffer*> buffers; // released at the end of the test
};
