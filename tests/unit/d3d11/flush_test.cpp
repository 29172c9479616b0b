// Flush submits without waiting: the context records the next batch while the flushed one may still run.
// What that batch reads must stay as it was until it has run. Each batch here is made long enough (many draws
// over a large target) that the program's next calls come while it runs.
#include <cstring>
#include <vector>

#include "d3d11_fixture.h"
#include "kest_platform/d3d11_statistics.h"
#include "pixel_texture.h"

namespace {

constexpr UINT kSize = 2048;
constexpr int kDrawsPerBatch = 12;

} // namespace

// Each batch draws a dynamic vertex buffer rewritten with WRITE_DISCARD after the Flush before it; three
// Flushes in a row also make the context record into a buffer whose batch ran just before.
TEST_F(D3D11Test, ABufferRewrittenAfterAFlushLeavesTheFlushedDrawsTheirContents) {
    BindTarget(kSize, kSize);
    BindProgram(kColourShader);
    struct Round {
        float x0, x1;
        Rgba colour;
    };
    const Round rounds[] = {{-1.0f, -0.5f, kRed}, {-0.5f, 0.0f, kGreen}, {0.0f, 0.5f, kBlue}};
    ID3D11Buffer* buffer = MakeVertexBuffer(Quad(-1, -1, 1, 1, 0.5f, kBlack), D3D11_USAGE_DYNAMIC);
    const UINT stride = sizeof(Vertex);
    const UINT offset = 0;
    context->IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
    for (const Round& round : rounds) {
        const std::vector<Vertex> quad = Quad(round.x0, -1, round.x1, 1, 0.5f, round.colour);
        D3D11_MAPPED_SUBRESOURCE mapped{};
        ASSERT_EQ(context->Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
        std::memcpy(mapped.pData, quad.data(), quad.size() * sizeof(Vertex));
        context->Unmap(buffer, 0);
        for (int draw = 0; draw < kDrawsPerBatch; ++draw) {
            context->Draw(UINT(quad.size()), 0);
        }
        context->Flush();
    }
    const Image image = Read(target);
    for (size_t i = 0; i < std::size(rounds); ++i) {
        const UINT x = UINT((rounds[i].x0 + 1.25f) / 2 * kSize);
        EXPECT_EQ(image.At(x, kSize / 2), rounds[i].colour) << "round " << i;
    }
    EXPECT_EQ(image.At(kSize - 1, kSize / 2), (Rgba{0, 0, 0, 0})) << "nothing drawn there";
}

// A texture released right after the Flush of the draws that sample it is freed only once they have run;
// the validation layer, which fails the test, sees any object destroyed under a running batch.
TEST_F(D3D11Test, WhatAFlushedDrawReadsStaysUntilItHasRun) {
    BindTarget(kSize, kSize);
    BindProgram(kTextureShader);
    Com<ID3D11SamplerState> sampler;
    ASSERT_EQ(device->CreateSamplerState(&kPointClampSampler, &sampler), S_OK);
    ID3D11SamplerState* samplers[] = {sampler};
    context->PSSetSamplers(0, 1, samplers);
    {
        Com<ID3D11Texture2D> texture;
        texture.p = MakePixelTexture(device, 4, 4, std::vector<Rgba>(16, Rgba{200, 100, 50, 255}));
        ASSERT_TRUE(texture);
        Com<ID3D11ShaderResourceView> view;
        ASSERT_EQ(device->CreateShaderResourceView(texture, nullptr, &view), S_OK);
        ID3D11ShaderResourceView* views[] = {view};
        context->PSSetShaderResources(0, 1, views);
        const std::vector<Vertex> triangle = {{{-1, 1, 0.5f}, {0, 0}, {0, 0}, {0, 0}, 0},
                                              {{3, 1, 0.5f}, {0, 0}, {0, 0}, {0, 0}, 0},
                                              {{-1, -3, 0.5f}, {0, 0}, {0, 0}, {0, 0}, 0}};
        for (int draw = 0; draw < kDrawsPerBatch; ++draw) {
            Draw(triangle);
        }
        ID3D11ShaderResourceView* none[] = {nullptr};
        context->PSSetShaderResources(0, 1, none);
        context->Flush();
    } // the texture and its view are released here, the batch that samples them most likely still running
    EXPECT_EQ(SettledDeferredDestructions(device), 0u);
    EXPECT_EQ(Read(target).At(kSize / 2, kSize / 2), (Rgba{200, 100, 50, 255}));
}
