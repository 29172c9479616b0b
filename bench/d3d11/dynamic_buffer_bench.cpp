// The per-draw overhead: a small dynamic vertex buffer (six 40-byte vertices) rewritten with
// Map(WRITE_DISCARD) before each draw, against the same draw from an unchanging buffer. The draws cover a few
// pixels of a 64x64 target, so the figures are mostly the layer's and the driver's work per draw. The
// argument is the number of draws between two Flush calls; each Flush submits and waits, and its cost is
// spread over them.
#include "bench_scenes.h"
#include "gpu_setup.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

namespace {

// Clip space spans 2 units over 64 pixels, so a 0.25-unit SmallQuad covers 8 pixels per side.
constexpr UINT kTargetSize = 64;
// Used both as the dynamic buffer's size and as the Draw count, so the dynamic buffer holds
// exactly one quad.
constexpr UINT kQuadVertices = 6;

// Uses no texture; the colour comes from uvR (red, green), uvG.x (blue) and chroma (alpha). For
// SmallQuad's vertices that gives (c, 0.5, 1 - c, 1).
const char* const kColourShader = R"(
struct VInput { float3 position : POSITION; float2 uvR : TEXCOORD0; float2 uvG : TEXCOORD1;
                float2 uvB : TEXCOORD2; float chroma : TEXCOORD3; };
struct VOutput { float4 position : SV_POSITION; float4 colour : COLOR0; };
VOutput main(VInput input) {
    VOutput output;
    output.position = float4(input.position, 1.0);
    output.colour = float4(input.uvR, input.uvG.x, input.chroma);
    return output;
}
float4 PShader(VOutput input) : SV_TARGET { return input.colour; }
)";

// An 8x8-pixel quad whose colour follows `n`.
void SmallQuad(unsigned n, Kest::Vertex out[kQuadVertices]) {
    // n picks one of 64 cells: column n % 8 and row (n / 8) % 8. For n = 9 the quad spans x from
    // -0.75 to -0.5 and y from 0.75 to 0.5.
    const float x0 = -1.0f + 0.25f * float(n % 8);
    const float y0 = 1.0f - 0.25f * float((n / 8) % 8);
    const float x1 = x0 + 0.25f;
    const float y1 = y0 - 0.25f;
    // The colour repeats every 256 values of n; n = 9 gives c = 9/255.
    const float c = float(n % 256) / 255.0f;
    const auto corner = [c](float x, float y) {
        return Kest::Vertex{{x, y, 0.5f}, {c, 0.5f}, {1.0f - c, 0.0f}, {}, 1.0f};
    };
    // Same triangle order as FullScreenQuad: top-left, top-right, bottom-left, then bottom-left,
    // top-right, bottom-right.
    const Kest::Vertex quad[kQuadVertices] = {corner(x0, y0), corner(x1, y0), corner(x0, y1),
                                              corner(x0, y1), corner(x1, y0), corner(x1, y1)};
    // out may be mapped buffer memory, so the whole quad is built first and written with one copy;
    // the caller must provide room for kQuadVertices vertices.
    std::memcpy(out, quad, sizeof(quad));
}

// Shared by both benchmarks through the namespace-level scene; its fields are public so the
// benchmark loops can use the context and buffers directly.
class DynamicBufferScene {
public:
    explicit DynamicBufferScene(GpuDevice& gpu) : context(gpu.context) {
        ID3D11Device* device = gpu.device;
        CreateRenderTarget(device, kTargetSize, kTargetSize, target);
        CompileProgram(device, kColourShader, program);
        // Created without data, so its contents are undefined until the first Map; only
        // BM_MapDiscardDraw draws from it, always after writing it.
        CreateBuffer(device, D3D11_BIND_VERTEX_BUFFER, D3D11_USAGE_DYNAMIC, nullptr,
                     kQuadVertices * sizeof(Kest::Vertex), dynamicBuffer);
        Kest::Vertex quad[kQuadVertices];
        SmallQuad(0, quad);
        // The static buffer holds the quad for n = 0: the top-left cell with c = 0.
        CreateBuffer(device, D3D11_BIND_VERTEX_BUFFER, D3D11_USAGE_DEFAULT, quad, sizeof(quad), staticBuffer);
    }

    // Unbinds everything and flushes before the Com members release the buffers, target and
    // shaders. It runs from ReleaseDynamicBufferScene, while the device still exists.
    ~DynamicBufferScene() {
        context->ClearState();
        context->Flush();
    }

    // Sets all state the draws need, once, outside the timed loop. Each benchmark calls it on
    // entry because the other benchmark, and the compositor scene on the same context, change that
    // state.
    void Bind(ID3D11Buffer* buffer) {
        ID3D11RenderTargetView* targets[] = {target.targetView};
        context->OMSetRenderTargets(1, targets, nullptr);
        SetViewport(context, 0.0f, 0.0f, float(kTargetSize), float(kTargetSize));
        program.Bind(context);
        const UINT stride = sizeof(Kest::Vertex);
        const UINT offset = 0;
        context->IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
        context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    }

    ID3D11DeviceContext* context;
    RenderTarget target;
    Program program;
    Com<ID3D11Buffer> dynamicBuffer;
    Com<ID3D11Buffer> staticBuffer;
};

// Made by the first benchmark that needs it and kept across benchmarks and arguments.
std::unique_ptr<DynamicBufferScene> scene;

// If construction throws, scene stays null, so the next benchmark tries again and reports its own
// skip.
DynamicBufferScene* Scene(benchmark::State& state) {
    if (!scene) {
        try {
            scene = std::make_unique<DynamicBufferScene>(BenchDevice());
        } catch (const SetupError& error) {
            state.SkipWithError(error.what());
            return nullptr;
        }
    }
    return scene.get();
}

// Iteration-invariant rate multiplies by the iteration count and divides by time; the inversion
// gives seconds per draw. For example, 100 iterations of 256 draws in 0.5 s give 0.5 / 25600 ≈
// 19.5 µs per draw.
void CountDraws(benchmark::State& state, int64_t drawsPerFlush) {
    state.counters["per_draw"] = benchmark::Counter(
        double(drawsPerFlush), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    // Total draws, so the report also shows draws per second.
    state.SetItemsProcessed(state.iterations() * drawsPerFlush);
}

// With 1 draw per Flush, each draw carries a whole Flush; at 4096 the Flush is spread thin.
void DrawsPerFlush(benchmark::internal::Benchmark* benchmark) {
    for (int64_t draws : {1, 16, 256, 1024, 4096}) {
        benchmark->Arg(draws);
    }
}

void BM_MapDiscardDraw(benchmark::State& state) {
    DynamicBufferScene* draws = Scene(state);
    if (draws == nullptr) {
        return;
    }
    ID3D11DeviceContext* context = draws->context;
    ID3D11Buffer* buffer = draws->dynamicBuffer;
    const int64_t drawsPerFlush = state.range(0);
    draws->Bind(buffer);
    // Keeps counting across iterations, so consecutive Maps write different cells and colours.
    // SmallQuad uses only n % 8, (n / 8) % 8 and n % 256.
    unsigned n = 0;
    for (auto _ : state) {
        for (int64_t i = 0; i < drawsPerFlush; ++i) {
            D3D11_MAPPED_SUBRESOURCE mapped{};
            // WRITE_DISCARD throws away the old contents, so earlier draws in the same batch keep
            // reading the quad they were given. A failed Map stops the benchmark with an error.
            if (FAILED(context->Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped))) {
                state.SkipWithError("Map failed");
                return;
            }
            SmallQuad(n++, static_cast<Kest::Vertex*>(mapped.pData));
            // The buffer must be unmapped before a draw reads it.
            context->Unmap(buffer, 0);
            context->Draw(kQuadVertices, 0);
        }
        // Ends each timed iteration, so one iteration is drawsPerFlush draws plus one Flush.
        context->Flush();
    }
    CountDraws(state, drawsPerFlush);
}
BENCHMARK(BM_MapDiscardDraw)->Apply(DrawsPerFlush)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_StaticBufferDraw(benchmark::State& state) {
    DynamicBufferScene* draws = Scene(state);
    if (draws == nullptr) {
        return;
    }
    ID3D11DeviceContext* context = draws->context;
    const int64_t drawsPerFlush = state.range(0);
    // The same draws without Map, copy and Unmap. At a given argument, the difference in per_draw
    // between the two benchmarks is the cost of the update.
    draws->Bind(draws->staticBuffer);
    for (auto _ : state) {
        for (int64_t i = 0; i < drawsPerFlush; ++i) {
            context->Draw(kQuadVertices, 0);
        }
        context->Flush();
    }
    CountDraws(state, drawsPerFlush);
}
BENCHMARK(BM_StaticBufferDraw)->Apply(DrawsPerFlush)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

// Called by main after the benchmarks and before ReleaseBenchDevice, since the destructor uses the
// device's context.
void ReleaseDynamicBufferScene() {
    scene.reset();
}
