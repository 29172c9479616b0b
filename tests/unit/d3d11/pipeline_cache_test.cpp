// A program that makes and releases the same objects every frame (per-client scene objects, a sprite batch)
// holds a bounded number of pipelines and a steady amount of memory.
#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "d3d11_fixture.h"
#include "kest_platform/d3d11_statistics.h"

namespace {

const char* const kProgram = R"(
struct VInput { float4 position : POSITION; float2 uv : TEXCOORD0; };
struct VOutput { float4 position : SV_POSITION; float2 uv : TEXCOORD0; };
VOutput main(VInput input) { VOutput o; o.position = float4(input.position.xyz, 1.0); o.uv = input.uv; return o; }
Texture2D image : register(t0);
SamplerState smp : register(s0);
float4 PShader(VOutput input) : SV_TARGET { return float4(input.uv, 0.5, 1.0) + image.Sample(smp, input.uv); }
)";

// The process's resident set in bytes.
size_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0;
    size_t resident = 0;
    statm >> pages >> resident;
    return resident * 4096;
}

// Bytes the heap holds now, where the sanitizer runtime counts them; 0 elsewhere.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));
size_t HeapBytes() {
    return __sanitizer_get_current_allocated_bytes != nullptr ? __sanitizer_get_current_allocated_bytes() : 0;
}

// The heap and the resident set as they stay: the least of a few samples a short while apart, since the
// driver's threads and the device's reaper free some of what a turn released a moment after the read-back
// that lets them, and a single sample on a loaded machine can catch it just before.
struct HeldMemory {
    size_t heap = 0;
    size_t resident = 0;
};
HeldMemory HeldMemoryNow() {
    constexpr int kSamples = 5;
    constexpr auto kApart = std::chrono::milliseconds(75);
    HeldMemory least{HeapBytes(), ResidentBytes()};
    for (int sample = 1; sample < kSamples; ++sample) {
        std::this_thread::sleep_for(kApart);
        least.heap = std::min(least.heap, HeapBytes());
        least.resident = std::min(least.resident, ResidentBytes());
    }
    return least;
}

} // namespace

// A program that makes and releases its objects every frame holds a bounded number of pipelines and a steady
// amount of memory.
TEST_F(D3D11Test, CreateDrawReleaseTurnsHoldABoundedCache) {
    const auto vsCode = Compile(kProgram, "main", "vs_4_0");
    const auto psCode = Compile(kProgram, "PShader", "ps_4_0");
    BindTarget(8, 8);
    ID3D11Buffer* vertices = MakeVertexBuffer({{{-1, 1, 0.5f}, {0, 0}, {0, 0}, {0, 0}, 0},
                                               {{3, 1, 0.5f}, {0, 0}, {0, 0}, {0, 0}, 0},
                                               {{-1, -3, 0.5f}, {0, 0}, {0, 0}, {0, 0}, 0}});
    const UINT stride = sizeof(Vertex);
    const UINT offset = 0;
    context->IASetVertexBuffers(0, 1, &vertices, &stride, &offset);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    const D3D11_BLEND_DESC blend{
        FALSE,
        FALSE,
        {{TRUE, D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_OP_ADD, D3D11_BLEND_ONE,
          D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, D3D11_COLOR_WRITE_ENABLE_ALL}}};
    const D3D11_DEPTH_STENCIL_DESC depth{
        FALSE, D3D11_DEPTH_WRITE_MASK_ZERO, D3D11_COMPARISON_ALWAYS, FALSE, 0xff, 0xff, {}, {}};
    const D3D11_RASTERIZER_DESC raster{
        D3D11_FILL_SOLID, D3D11_CULL_NONE, FALSE, 0, 0, 0, TRUE, FALSE, FALSE, FALSE};

    const size_t pipelinesBefore = kest::platform::CachedPipelineCount(device);
    size_t pipelinesAfterFirst = 0;
    HeldMemory afterSettling;
    constexpr int kTurns = 10000;
    constexpr int kSettled = 100;
    // One frame's objects: made, bound, drawn with, unbound and released, which destroys them and their
    // pipeline.
    const auto turn = [&] {
        Com<ID3D11VertexShader> vertexShader;
        Com<ID3D11PixelShader> pixelShader;
        Com<ID3D11InputLayout> inputLayout;
        Com<ID3D11BlendState> blendState;
        Com<ID3D11DepthStencilState> depthState;
        Com<ID3D11RasterizerState> rasterState;
        Com<ID3D11SamplerState> sampler;
        ASSERT_EQ(device->CreateVertexShader(vsCode.data(), vsCode.size(), nullptr, &vertexShader), S_OK);
        ASSERT_EQ(device->CreatePixelShader(psCode.data(), psCode.size(), nullptr, &pixelShader), S_OK);
        ASSERT_EQ(device->CreateInputLayout(kVertexLayout, 5, vsCode.data(), vsCode.size(), &inputLayout),
                  S_OK);
        ASSERT_EQ(device->CreateBlendState(&blend, &blendState), S_OK);
        ASSERT_EQ(device->CreateDepthStencilState(&depth, &depthState), S_OK);
        ASSERT_EQ(device->CreateRasterizerState(&raster, &rasterState), S_OK);
        ASSERT_EQ(device->CreateSamplerState(&kPointClampSampler, &sampler), S_OK);
        context->VSSetShader(vertexShader, nullptr, 0);
        context->PSSetShader(pixelShader, nullptr, 0);
        context->IASetInputLayout(inputLayout);
        context->OMSetBlendState(blendState, nullptr, 0xffffffff);
        context->OMSetDepthStencilState(depthState, 0);
        context->RSSetState(rasterState);
        ID3D11SamplerState* samplers[] = {sampler};
        context->PSSetSamplers(0, 1, samplers);
        context->Draw(3, 0);
        context->VSSetShader(nullptr, nullptr, 0);
        context->PSSetShader(nullptr, nullptr, 0);
        context->IASetInputLayout(nullptr);
        context->OMSetBlendState(nullptr, nullptr, 0xffffffff);
        context->OMSetDepthStencilState(nullptr, 0);
        context->RSSetState(nullptr);
        context->PSSetSamplers(0, 1, std::array<ID3D11SamplerState*, 1>{}.data());
    };
    for (int done = 1; done <= kTurns; ++done) {
        turn();
        if (HasFatalFailure()) {
            return;
        }
        context->Flush();
        // Measured once the device's own thread has freed what the turns released.
        if (done == 1000) {
            EXPECT_EQ(SettledDeferredDestructions(device), 0u);
            // The driver frees the pipelines destroyed meanwhile once its queue runs again; the last Flush
            // may not have finished: a read-back lets it.
            Read(target);
            // The first thousand turns still grow the resident set by about 8 MiB (the allocators and the
            // driver settling); measured from turn 100, a loaded machine took that past the bound below.
            afterSettling = HeldMemoryNow();
        }
        if (done == kSettled) {
            EXPECT_EQ(SettledDeferredDestructions(device), 0u);
            pipelinesAfterFirst = kest::platform::CachedPipelineCount(device);
        }
    }
    EXPECT_EQ(SettledDeferredDestructions(device), 0u);
    EXPECT_EQ(pipelinesAfterFirst, pipelinesBefore);
    EXPECT_EQ(kest::platform::CachedPipelineCount(device), pipelinesAfterFirst);
    // The read-back also lets the driver free what the last turns destroyed before memory is measured.
    EXPECT_EQ(Read(target).At(4, 4), (Rgba{0, 0, 128, 255}));
    const HeldMemory atEnd = HeldMemoryNow();
    // Resident memory is a coarse guard for what the heap does not count: it moves with the driver's threads
    // and the allocators' per-thread caches, which keep more the busier the machine is (up to 19 MiB at a
    // load of 22 to 31 on 8 cores, the heap steady meanwhile). A pipeline leaked a turn, the fault it is
    // there for, adds about 600 KiB a turn, over 5 GiB here.
    EXPECT_LE(atEnd.resident, afterSettling.resident + (64u << 20));
    // The heap, where it is counted, is exact whatever the load: after the first thousand turns it no longer
    // grows (a 64-byte object a turn would add over 550 KiB).
    EXPECT_LE(atEnd.heap, afterSettling.heap + (256u << 10));
}
