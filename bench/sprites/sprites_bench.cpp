// The sprite batch's cost per sprite against a floor on the same device: the same quads written straight into
// the vertex buffer, one WRITE_DISCARD map per 2048, with the batch's shaders, states and index buffer. Each
// iteration ends with Flush, which on this layer waits for lavapipe: the times include the rasterisation.
// Then the frame time that the backend's overlay text adds, for "" and for 40 characters.
#include "Backend_D3D.h"
#include "CommonStates.h"
#include "SpriteBatch.h"
#include "SpriteBatchResources.h"
#include "kest_platform/context_trace.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

#include "Shaders/Compiled/SpriteEffect.h"

// Device-only work: a 1280 x 720 target, two 32 x 32 textures, and the floor's own copies of the batch's
// pipeline objects.
struct SpriteScene {
    // Filled by MakeScene; the batch, floor and count benchmarks draw through this device and
    // context, not through the backend's.
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    ID3D11RenderTargetView* target = nullptr;
    // Both textures get the same pixels, so alternating between them changes the bound texture
    // without changing what is drawn.
    ID3D11ShaderResourceView* textures[2] = {};
    ID3D11VertexShader* vertexShader = nullptr;
    ID3D11PixelShader* pixelShader = nullptr;
    ID3D11InputLayout* inputLayout = nullptr;
    // Six 16-bit indices per quad, kMaxBatchSize quads, built once in MakeScene.
    ID3D11Buffer* indexBuffer = nullptr;
    // Dynamic, with room for four SpriteVertex per quad for one chunk; DrawFloor rewrites it with
    // WRITE_DISCARD for each chunk.
    ID3D11Buffer* vertexBuffer = nullptr;
    // 64 bytes: the one 4 x 4 float transform DrawFloor writes.
    ID3D11Buffer* constantBuffer = nullptr;
    // Gives the floor the same blend, depth, rasterizer and sampler objects the batch is built
    // against.
    std::unique_ptr<Toolkit::CommonStates> states;
    std::unique_ptr<Toolkit::SpriteBatch> batch;
};

// Used by every benchmark except BM_FrameWithText, which draws only through backend.
SpriteScene scene;
std::unique_ptr<Kest::Backend_D3D> backend;

// Prints the failing call and the HRESULT as eight hex digits; the bool result lets the callers
// chain calls with || and stop at the first failure.
bool Check(HRESULT hr, const char* what) {
    if (FAILED(hr)) {
        std::fprintf(stderr, "%s failed: 0x%08X\n", what, static_cast<unsigned>(hr));
        return false;
    }
    return true;
}

// Only dynamic buffers get CPU write access, which the WRITE_DISCARD maps need; initial data is
// passed only when given. On failure it prints and returns null, which MakeScene checks at its
// end.
ID3D11Buffer* MakeBuffer(UINT size, D3D11_USAGE usage, UINT bind, const void* data) {
    D3D11_BUFFER_DESC desc{
        size, usage, bind, usage == D3D11_USAGE_DYNAMIC ? UINT(D3D11_CPU_ACCESS_WRITE) : 0u, 0, 0};
    D3D11_SUBRESOURCE_DATA initial{data, 0, 0};
    ID3D11Buffer* buffer = nullptr;
    Check(scene.device->CreateBuffer(&desc, data != nullptr ? &initial : nullptr, &buffer), "CreateBuffer");
    return buffer;
}

// Stops at the first failure and returns false; main then exits without running anything.
bool MakeScene() {
    if (!Check(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                 &scene.device, nullptr, &scene.context),
               "D3D11CreateDevice")) {
        return false;
    }
    // A 1280 x 720 RGBA8 target with one mip, one layer and no multisampling; it and the viewport
    // are bound once here and never changed, so every draw on this context lands in it.
    D3D11_TEXTURE2D_DESC targetDesc{
        1280, 720, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET,
        0,    0};
    ID3D11Texture2D* targetTexture = nullptr;
    if (!Check(scene.device->CreateTexture2D(&targetDesc, nullptr, &targetTexture), "target") ||
        !Check(scene.device->CreateRenderTargetView(targetTexture, nullptr, &scene.target), "target view")) {
        return false;
    }
    // The view keeps its own reference to the texture, so this one can go.
    targetTexture->Release();
    scene.context->OMSetRenderTargets(1, &scene.target, nullptr);
    const D3D11_VIEWPORT viewport{0, 0, 1280, 720, 0, 1};
    scene.context->RSSetViewports(1, &viewport);

    // IMMUTABLE textures must receive their data at creation; both are made from this one vector.
    const std::vector<uint32_t> pixels(32 * 32, 0x80808080);
    for (ID3D11ShaderResourceView*& view : scene.textures) {
        D3D11_TEXTURE2D_DESC desc{32,
                                  32,
                                  1,
                                  1,
                                  DXGI_FORMAT_R8G8B8A8_UNORM,
                                  {1, 0},
                                  D3D11_USAGE_IMMUTABLE,
                                  D3D11_BIND_SHADER_RESOURCE,
                                  0,
                                  0};
        // Row pitch 128 bytes: 32 pixels of 4 bytes.
        const D3D11_SUBRESOURCE_DATA data{pixels.data(), 32 * 4, 0};
        ID3D11Texture2D* texture = nullptr;
        if (!Check(scene.device->CreateTexture2D(&desc, &data, &texture), "texture") ||
            !Check(scene.device->CreateShaderResourceView(texture, nullptr, &view), "texture view")) {
            return false;
        }
        texture->Release();
    }

    // Offsets follow the order the floor writes each vertex: 3 position floats (12 bytes), 4
    // colour floats from 12, 2 texture coordinates from 28.
    const D3D11_INPUT_ELEMENT_DESC layout[] = {
        {"SV_Position", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 28, D3D11_INPUT_PER_VERTEX_DATA, 0},
    };
    // Per quad the pattern 0,1,2,1,3,2 gives two triangles over corners numbered as DrawFloor
    // numbers them; quad 1 gives 4,5,6,5,7,6. The indices are 16-bit, so kMaxBatchSize * 4 must
    // stay within 65535.
    std::vector<uint16_t> indices;
    for (uint16_t v = 0; v < Toolkit::kMaxBatchSize * 4; v += 4) {
        for (uint16_t offset : {0, 1, 2, 1, 3, 2}) {
            indices.push_back(static_cast<uint16_t>(v + offset));
        }
    }
    // The input layout is checked against the vertex shader's bytecode, so it is made from the
    // same blob.
    if (!Check(scene.device->CreateVertexShader(SpriteEffect_SpriteVertexShader,
                                                sizeof SpriteEffect_SpriteVertexShader, nullptr,
                                                &scene.vertexShader),
               "vertex shader") ||
        !Check(scene.device->CreatePixelShader(SpriteEffect_SpritePixelShader,
                                               sizeof SpriteEffect_SpritePixelShader, nullptr,
                                               &scene.pixelShader),
               "pixel shader") ||
        !Check(scene.device->CreateInputLayout(layout, 3, SpriteEffect_SpriteVertexShader,
                                               sizeof SpriteEffect_SpriteVertexShader, &scene.inputLayout),
               "input layout")) {
        return false;
    }
    // Two bytes per 16-bit index.
    scene.indexBuffer =
        MakeBuffer(UINT(indices.size() * 2), D3D11_USAGE_DEFAULT, D3D11_BIND_INDEX_BUFFER, indices.data());
    scene.vertexBuffer = MakeBuffer(UINT(Toolkit::kMaxBatchSize * 4 * sizeof(Toolkit::SpriteVertex)),
                                    D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, nullptr);
    // 16 floats of 4 bytes.
    scene.constantBuffer = MakeBuffer(64, D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER, nullptr);
    scene.states = std::make_unique<Toolkit::CommonStates>(scene.device);
    // The batch records into scene.context, the same context the floor and the traces use.
    scene.batch = std::make_unique<Toolkit::SpriteBatch>(scene.context);
    // Only the buffers are checked here, because MakeBuffer reports failure by returning null.
    return scene.indexBuffer != nullptr && scene.vertexBuffer != nullptr && scene.constantBuffer != nullptr;
}

// Sprite i: 8 x 8 pixels on a grid over the target.
Toolkit::SpriteFloat2 SpritePosition(int i) {
    // 1272 and 712 are the target's size less one 8-pixel sprite, so a sprite never crosses its
    // edge. i = 158 gives (1264, 0); i = 159 gives 1272 % 1272 = 0 and row 1272 / 1272 = 1, so (0,
    // 8). That makes 159 sprites a row and 89 rows before y wraps.
    return {float((i * 8) % 1272), float(((i * 8) / 1272 * 8) % 712)};
}

// Scale 0.25 on a 32 x 32 texture gives the same 8 x 8 quads as the floor; with `alternate` the
// texture follows i & 1.
void DrawWithBatch(int count, bool alternate) {
    scene.batch->Begin();
    for (int i = 0; i < count; ++i) {
        scene.batch->Draw(scene.textures[alternate ? i & 1 : 0], SpritePosition(i), nullptr, {1, 1, 1, 1}, 0,
                          {}, {0.25f, 0.25f}, Toolkit::SpriteEffects_None, 0);
    }
    scene.batch->End();
}

// kIsRate divides by seconds, so iterations * count / 1000 per second reads as sprites per
// millisecond: 10 iterations of 2000 sprites in 0.5 s give 20 / 0.5 = 40.
void CountSprites(benchmark::State& state, int count, double drawsPerEnd) {
    state.counters["sprites_per_ms"] =
        benchmark::Counter(double(state.iterations()) * count / 1000.0, benchmark::Counter::kIsRate);
    state.counters["draws_per_End"] = drawsPerEnd;
}

// One untimed Begin/End pair is traced and its DrawIndexed calls counted, so the timed loop
// carries no tracing.
double DrawsOfOnePair(int count, bool alternate) {
    kest::platform::StartContextTrace(scene.context);
    DrawWithBatch(count, alternate);
    double draws = 0;
    for (const auto& call : kest::platform::StopContextTrace(scene.context)) {
        draws += call.call == kest::platform::ContextTraceEntry::Call::DrawIndexed ? 1 : 0;
    }
    // Submitted after the trace stops, so the untimed pair's work does not run inside the first
    // timed iteration.
    scene.context->Flush();
    return draws;
}

void BM_SpriteBatch(benchmark::State& state) {
    const int count = int(state.range(0));
    const double draws = DrawsOfOnePair(count, false);
    for (auto _ : state) {
        DrawWithBatch(count, false);
        // Flush here waits for lavapipe, so the time covers rasterising the sprites too.
        scene.context->Flush();
    }
    CountSprites(state, count, draws);
}
BENCHMARK(BM_SpriteBatch)->Arg(100)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every sprite changes texture: one draw per sprite.
void BM_SpriteBatchTwoTextures(benchmark::State& state) {
    const int count = int(state.range(0));
    // With alternate set, each sprite's texture differs from the one before it.
    const double draws = DrawsOfOnePair(count, true);
    for (auto _ : state) {
        DrawWithBatch(count, true);
        scene.context->Flush();
    }
    CountSprites(state, count, draws);
}
BENCHMARK(BM_SpriteBatchTwoTextures)
    ->Arg(100)
    ->Arg(2000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The floor: the batch's states and transform set, then the quads written and drawn 2048 at a time.
void DrawFloor(int count) {
    ID3D11DeviceContext* context = scene.context;
    ID3D11SamplerState* sampler = scene.states->LinearClamp();
    context->OMSetBlendState(scene.states->AlphaBlend(), nullptr, 0xFFFFFFFF);
    context->OMSetDepthStencilState(scene.states->DepthNone(), 0);
    context->RSSetState(scene.states->CullCounterClockwise());
    context->PSSetSamplers(0, 1, &sampler);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context->IASetInputLayout(scene.inputLayout);
    context->VSSetShader(scene.vertexShader, nullptr, 0);
    context->PSSetShader(scene.pixelShader, nullptr, 0);
    const UINT stride = sizeof(Toolkit::SpriteVertex);
    const UINT offset = 0;
    context->IASetVertexBuffers(0, 1, &scene.vertexBuffer, &stride, &offset);
    context->IASetIndexBuffer(scene.indexBuffer, DXGI_FORMAT_R16_UINT, 0);
    // Pixels to clip space with the translation in the last four floats: x' = x * 2 / 1280 - 1, y'
    // = 1 - y * 2 / 720, so (0, 0) maps to (-1, 1) and (1280, 720) to (1, -1).
    const float transform[16] = {2.0f / 1280, 0, 0, 0, 0, -2.0f / 720, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // Written once per call, before any chunk is drawn.
    context->Map(scene.constantBuffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped);
    std::memcpy(mapped.pData, transform, sizeof transform);
    context->Unmap(scene.constantBuffer, 0);
    context->VSSetConstantBuffers(0, 1, &scene.constantBuffer);
    // Only texture 0, so the floor compares with BM_SpriteBatch, the single-texture case.
    context->PSSetShaderResources(0, 1, &scene.textures[0]);

    // 10000 sprites in chunks of 2048: four full chunks and one of 10000 - 8192 = 1808, five
    // draws.
    for (int first = 0; first < count; first += int(Toolkit::kMaxBatchSize)) {
        const int sprites = std::min(count - first, int(Toolkit::kMaxBatchSize));
        // WRITE_DISCARD hands out fresh memory, so the previous chunk's draw still reads its own
        // vertices.
        context->Map(scene.vertexBuffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped);
        auto* vertex = static_cast<Toolkit::SpriteVertex*>(mapped.pData);
        for (int i = first; i < first + sprites; ++i) {
            const Toolkit::SpriteFloat2 at = SpritePosition(i);
            // u = corner & 1 and v = corner >> 1 give corners (0,0), (1,0), (0,1), (1,1), matching
            // the index pattern; texture coordinates span the whole texture.
            for (int corner = 0; corner < 4; ++corner) {
                const float u = float(corner & 1);
                const float v = float(corner >> 1);
                *vertex++ = {{at.x + u * 8, at.y + v * 8, 0}, {1, 1, 1, 1}, {u, v}};
            }
        }
        context->Unmap(scene.vertexBuffer, 0);
        // Each chunk's vertices start at the buffer's start, so the first index and base vertex
        // are both 0.
        context->DrawIndexed(UINT(sprites * 6), 0, 0);
    }
}

void BM_SpriteFloor(benchmark::State& state) {
    const int count = int(state.range(0));
    for (auto _ : state) {
        DrawFloor(count);
        scene.context->Flush();
    }
    // 100 and 2000 sprites give one draw, 10000 give (10000 + 2047) / 2048 = 5.
    CountSprites(state, count, (count + 2047) / 2048);
}
BENCHMARK(BM_SpriteFloor)->Arg(100)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A frame of the backend's window (bind, clear, present) with the overlay text as the render loop draws it:
// argument 0 draws no text, 1 the empty text, 2 a text of 40 characters.
void BM_FrameWithText(benchmark::State& state) {
    // Arguments 0 and 1 share the empty text: 0 skips the text path entirely, 1 pays the blend
    // toggles and DrawText for nothing to draw.
    const std::string texts[] = {"", "", "Kest compositor overlay text, 40 chars."};
    const std::string& text = texts[state.range(0)];
    for (auto _ : state) {
        backend->BindBackBuffer();
        backend->Clear();
        if (state.range(0) > 0) {
            backend->EnableAlphaBlending();
            backend->DrawText(text);
            backend->DisableAlphaBlending();
        }
        backend->Present();
    }
    state.counters["frame_time"] = benchmark::Counter(
        double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FrameWithText)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    if (std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "bench_sprites needs an X display: set DISPLAY, or run it through bench/run\n");
        return 1;
    }
    // Set before the backend makes its swap chain, so its presents are not paced to a refresh
    // rate.
    setenv("KEST_SIM_REFRESH_HZ", "0", 1);
    if (!MakeScene()) {
        return 1;
    }
    backend = std::make_unique<Kest::Backend_D3D>();
    if (backend->Initialize("Bench View") != Kest::BACKEND_OK) {
        std::fprintf(stderr, "the backend did not initialise\n");
        return 1;
    }
    backend->SetVSync(false);
    // Done once before the runs, so BM_FrameWithText has text to draw.
    backend->InitializeText(Kest::float2(1, 1), 25.0f, "Verdana");

    benchmark::RunSpecifiedBenchmarks();
    // The benchmark library is shut down before the backend whose window it was drawing into.
    benchmark::Shutdown();
    backend->Shutdown();
    backend.reset();
    return 0;
}
