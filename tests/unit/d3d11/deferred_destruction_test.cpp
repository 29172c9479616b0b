// What a program releases is freed once the device work that may use it has run, whether or not the
// immediate context submits again; what the context's unsubmitted commands may use waits for them.
#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "d3d11_fixture.h"
#include "kest_platform/d3d11_statistics.h"
#include "pixel_texture.h"

// A program that loads and releases without ever drawing (a loader at start-up, a fuzzer) keeps nothing it
// released once the device has run the work that made it: textures with first contents, their views,
// states and shaders.
TEST_F(D3D11Test, ReleasedObjectsAreFreedThoughTheContextNeverSubmits) {
    const auto vsCode = Compile(kTextureShader, "main", "vs_4_0");
    const auto psCode = Compile(kTextureShader, "PShader", "ps_4_0");
    const std::vector<Rgba> pixels(16 * 16, Rgba{10, 20, 30, 255});
    D3D11_BLEND_DESC blendDesc{};
    blendDesc.RenderTarget[0].RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
    constexpr int kRounds = 500;
    size_t most = 0;
    for (int round = 0; round < kRounds; ++round) {
        Com<ID3D11Texture2D> texture;
        texture.p = MakePixelTexture(device, 16, 16, pixels);
        ASSERT_TRUE(texture);
        Com<ID3D11ShaderResourceView> view;
        Com<ID3D11SamplerState> sampler;
        Com<ID3D11BlendState> blend;
        Com<ID3D11VertexShader> vertexShader;
        Com<ID3D11PixelShader> pixelShader;
        ASSERT_EQ(device->CreateShaderResourceView(texture, nullptr, &view), S_OK);
        ASSERT_EQ(device->CreateSamplerState(&kPointClampSampler, &sampler), S_OK);
        ASSERT_EQ(device->CreateBlendState(&blendDesc, &blend), S_OK);
        ASSERT_EQ(device->CreateVertexShader(vsCode.data(), vsCode.size(), nullptr, &vertexShader), S_OK);
        ASSERT_EQ(device->CreatePixelShader(psCode.data(), psCode.size(), nullptr, &pixelShader), S_OK);
        most = std::max(most, kest::platform::DeferredDestructionCount(device));
    }
    // Five objects a round with Vulkan objects behind them, 2,500 in all, were released; none is in use.
    EXPECT_EQ(SettledDeferredDestructions(device), 0u) << "at most " << most << " waited during the rounds";
}

// A draw keeps what it reads, released or not, until its batch has run; then that goes too. Released while
// the draws are recorded and not yet submitted, or right after a Flush, which does not wait: the draws are
// made long enough (many over a large target) that their batch most likely still runs then. The validation
// layer, which fails the test, sees any object destroyed under a batch.
TEST_F(D3D11Test, WhatADrawReadsStaysUntilItsBatchHasRun) {
    constexpr UINT kSize = 2048;
    constexpr int kDraws = 12;
    for (const bool releasedAfterFlush : {false, true}) {
        SCOPED_TRACE(releasedAfterFlush ? "released after the Flush" : "released before it");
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
            for (int draw = 0; draw < kDraws; ++draw) {
                Draw({{{-1, 1, 0.5f}, {0, 0}, {0, 0}, {0, 0}, 0},
                      {{3, 1, 0.5f}, {0, 0}, {0, 0}, {0, 0}, 0},
                      {{-1, -3, 0.5f}, {0, 0}, {0, 0}, {0, 0}, 0}});
            }
            ID3D11ShaderResourceView* none[] = {nullptr};
            context->PSSetShaderResources(0, 1, none);
            if (releasedAfterFlush) {
                context->Flush();
            }
        } // the texture and its view are released here
        if (!releasedAfterFlush) {
            // Time for the texture's first contents to run, and for a wrong early destruction to happen.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            EXPECT_GE(kest::platform::DeferredDestructionCount(device), 2u);
            context->Flush();
        }
        EXPECT_EQ(SettledDeferredDestructions(device), 0u);
        EXPECT_EQ(Read(target).At(kSize / 2, kSize / 2), (Rgba{200, 100, 50, 255}));
    }
}
