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
// A one-mip R8G8B8A8 texture that can be shared by name under a keyed mutex.
D3D11_TEXTURE2D_DESC SharedDesc(UINT width, UINT height, UINT bindFlags);
// What the device still holds of the objects released on it, once that has stopped falling (ten seconds at
// most): the device frees them on a thread of its own once the work that may use them has run.
size_t SettledDeferredDestructions(ID3D11Device* device);

// The shapes of the system's own shaders: a row-vector position, the five inputs; the pixel is the colour
// the vertices carry (Coloured).
extern const std::string kColourShader;
// A position and a texture coordinate (uvR); the pixel samples t0 with s0 there.
extern const std::string kTextureShader;
// A vertex carrying a colour in uvR (r, g) and uvG (b, a), read by kColourShader.
Vertex Coloured(float x, float y, float z, Rgba c);
// Two triangles covering the clip rectangle [x0, x1] x [y0, y1] (y up), clockwise on screen.
std::vector<Vertex> Quad(float x0, float y0, float x1, float y1, float z, Rgba c);

constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kGreen{0, 255, 0, 255};
constexpr Rgba kBlue{0, 0, 255, 255};
constexpr Rgba kBlack{0, 0, 0, 255};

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
