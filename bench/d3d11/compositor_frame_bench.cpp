// A compositor-like frame on the Direct3D 11 layer, with no window: each eye's render target is cleared and
// drawn with a textured full-screen quad sampling a 1024x1024 texture, then a distortion-like pass draws both
// eyes side by side into the display-sized target through a grid mesh with a texture coordinate per colour
// channel. Nothing is read back. The frame ends with Flush, which on this layer submits the recorded commands
// and waits for the driver to finish them, so the time includes the rasterisation (on the CPU, with
// lavapipe).
#include "bench_scenes.h"
#include "gpu_setup.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace {

constexpr UINT kEyeWidth = 1440;
constexpr UINT kEyeHeight = 1600;
constexpr UINT kDisplayWidth = 2 * kEyeWidth;
constexpr UINT kDisplayHeight = kEyeHeight;
constexpr UINT kSourceTextureSize = 1024;
constexpr int kGridCells = 32;

const char* const kEyeShader = R"(
Texture2D source : register(t0);
SamplerState linearClamp : register(s0);
struct VInput { float3 position : POSITION; float2 uvR : TEXCOORD0; float2 uvG : TEXCOORD1;
                float2 uvB : TEXCOORD2; float chroma : TEXCOORD3; };
struct VOutput { float4 position : SV_POSITION; float2 uv : TEXCOORD0; };
VOutput main(VInput input) {
    VOutput output;
    output.position = float4(input.position, 1.0);
    output.uv = input.uvG;
    return output;
}
float4 PShader(VOutput input) : SV_TARGET { return source.Sample(linearClamp, input.uv); }
)";

// Each colour channel is sampled at its own coordinate and weighted by the vertex's chroma (a vignette).
const char* const kDistortionShader = R"(
Texture2D eye : register(t0);
SamplerState linearClamp : register(s0);
struct VInput { float3 position : POSITION; float2 uvR : TEXCOORD0; float2 uvG : TEXCOORD1;
                float2 uvB : TEXCOORD2; float chroma : TEXCOORD3; };
struct VOutput { float4 position : SV_POSITION; float2 uvR : TEXCOORD0; float2 uvG : TEXCOORD1;
                 float2 uvB : TEXCOORD2; float chroma : TEXCOORD3; };
VOutput main(VInput input) {
    VOutput output;
    output.position = float4(input.position, 1.0);
    output.uvR = input.uvR;
    output.uvG = input.uvG;
    output.uvB = input.uvB;
    output.chroma = input.chroma;
    return output;
}
float4 PShader(VOutput input) : SV_TARGET {
    float r = eye.Sample(linearClamp, input.uvR).r;
    float g = eye.Sample(linearClamp, input.uvG).g;
    float b = eye.Sample(linearClamp, input.uvB).b;
    return float4(float3(r, g, b) * input.chroma, 1.0);
}
)";

// A grid over clip space whose texture coordinates bend outwards with the distance from the centre, a little
// more for blue than for red, as a lens correction does.
void DistortionGrid(std::vector<Kest::Vertex>& vertices, std::vector<uint16_t>& indices) {
    const int n = kGridCells;
    for (int j = 0; j <= n; ++j) {
        for (int i = 0; i <= n; ++i) {
            const float x = -1.0f + 2.0f * float(i) / float(n);
            const float y = 1.0f - 2.0f * float(j) / float(n);
            const float r2 = x * x + y * y;
            const float bend = 1.0f + 0.22f * r2 + 0.24f * r2 * r2;
            const auto uv = [&](float scale, float out[2]) {
                out[0] = 0.5f + 0.5f * x * bend * scale;
                out[1] = 0.5f - 0.5f * y * bend * scale;
            };
            Kest::Vertex v{{x, y, 0.5f}, {}, {}, {}, std::clamp(1.6f - 0.5f * r2, 0.0f, 1.0f)};
            uv(0.985f, v.uvR);
            uv(1.0f, v.uvG);
            uv(1.015f, v.uvB);
            vertices.push_back(v);
        }
    }
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            const auto at = [n](int ci, int cj) { return static_cast<uint16_t>(cj * (n + 1) + ci); };
            // Clockwise on screen: top-left, top-right, bottom-left, then bottom-left, top-right,
            // bottom-right.
            indices.insert(indices.end(), {at(i, j), at(i + 1, j), at(i, j + 1), at(i, j + 1), at(i + 1, j),
                                           at(i + 1, j + 1)});
        }
    }
}

class CompositorScene {
public:
    explicit CompositorScene(GpuDevice& gpu) : context(gpu.context) {
        ID3D11Device* device = gpu.device;
        for (RenderTarget& eye : eyes) {
            CreateRenderTarget(device, kEyeWidth, kEyeHeight, eye);
        }
        CreateRenderTarget(device, kDisplayWidth, kDisplayHeight, display);
        CreatePatternTexture(device, kSourceTextureSize, sourceTexture, sourceView);
        CreateLinearSampler(device, sampler);
        CompileProgram(device, kEyeShader, eyeProgram);
        CompileProgram(device, kDistortionShader, distortionProgram);

        const std::vector<Kest::Vertex> quad = FullScreenQuad();
        CreateBuffer(device, D3D11_BIND_VERTEX_BUFFER, D3D11_USAGE_IMMUTABLE, quad.data(),
                     UINT(quad.size() * sizeof(Kest::Vertex)), quadBuffer);
        std::vector<Kest::Vertex> gridVertices;
        std::vector<uint16_t> gridIndices;
        DistortionGrid(gridVertices, gridIndices);
        CreateBuffer(device, D3D11_BIND_VERTEX_BUFFER, D3D11_USAGE_IMMUTABLE, gridVertices.data(),
                     UINT(gridVertices.size() * sizeof(Kest::Vertex)), gridBuffer);
        CreateBuffer(device, D3D11_BIND_INDEX_BUFFER, D3D11_USAGE_IMMUTABLE, gridIndices.data(),
                     UINT(gridIndices.size() * sizeof(uint16_t)), gridIndexBuffer);
        gridIndexCount = UINT(gridIndices.size());
    }

    ~CompositorScene() {
        context->ClearState();
        context->Flush();
    }

    void DrawEyes() {
        const float clearColour[4] = {0.1f, 0.1f, 0.1f, 1.0f};
        eyeProgram.Bind(context);
        BindVertices(quadBuffer);
        ID3D11ShaderResourceView* views[] = {sourceView};
        ID3D11SamplerState* samplers[] = {sampler};
        context->PSSetShaderResources(0, 1, views);
        context->PSSetSamplers(0, 1, samplers);
        for (RenderTarget& eye : eyes) {
            ID3D11RenderTargetView* targets[] = {eye.targetView};
            context->OMSetRenderTargets(1, targets, nullptr);
            SetViewport(context, 0.0f, 0.0f, float(eye.width), float(eye.height));
            context->ClearRenderTargetView(eye.targetView, clearColour);
            context->Draw(6, 0);
        }
    }

    void DrawDistortion() {
        const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        ID3D11RenderTargetView* targets[] = {display.targetView};
        context->OMSetRenderTargets(1, targets, nullptr);
        context->ClearRenderTargetView(display.targetView, black);
        distortionProgram.Bind(context);
        BindVertices(gridBuffer);
        context->IASetIndexBuffer(gridIndexBuffer, DXGI_FORMAT_R16_UINT, 0);
        ID3D11SamplerState* samplers[] = {sampler};
        context->PSSetSamplers(0, 1, samplers);
        for (int i = 0; i < 2; ++i) {
            SetViewport(context, float(i * kEyeWidth), 0.0f, float(kEyeWidth), float(kEyeHeight));
            ID3D11ShaderResourceView* views[] = {eyes[i].resourceView};
            context->PSSetShaderResources(0, 1, views);
            context->DrawIndexed(gridIndexCount, 0, 0);
        }
        // The eye textures are render targets again in the next frame.
        ID3D11ShaderResourceView* none[] = {nullptr};
        context->PSSetShaderResources(0, 1, none);
    }

    void EndFrame() { context->Flush(); }

private:
    void BindVertices(ID3D11Buffer* buffer) {
        const UINT stride = sizeof(Kest::Vertex);
        const UINT offset = 0;
        context->IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
        context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    }

    ID3D11DeviceContext* context;
    RenderTarget eyes[2];
    RenderTarget display;
    Com<ID3D11Texture2D> sourceTexture;
    Com<ID3D11ShaderResourceView> sourceView;
    Com<ID3D11SamplerState> sampler;
    Program eyeProgram;
    Program distortionProgram;
    Com<ID3D11Buffer> quadBuffer;
    Com<ID3D11Buffer> gridBuffer;
    Com<ID3D11Buffer> gridIndexBuffer;
    UINT gridIndexCount = 0;
};

std::unique_ptr<CompositorScene> scene;

CompositorScene* Scene(benchmark::State& state) {
    if (!scene) {
        try {
            scene = std::make_unique<CompositorScene>(BenchDevice());
            // The first frame builds the pipelines; that belongs to set-up, not to a frame.
            scene->DrawEyes();
            scene->DrawDistortion();
            scene->EndFrame();
        } catch (const SetupError& error) {
            state.SkipWithError(error.what());
            return nullptr;
        }
    }
    return scene.get();
}

// Wall-clock time per frame and frames per second.
void CountFrames(benchmark::State& state) {
    const double frames = static_cast<double>(state.iterations());
    state.counters["frame_time"] =
        benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
}

void BM_CompositorFrame(benchmark::State& state) {
    CompositorScene* frame = Scene(state);
    if (frame == nullptr) {
        return;
    }
    for (auto _ : state) {
        frame->DrawEyes();
        frame->DrawDistortion();
        frame->EndFrame();
    }
    CountFrames(state);
}
BENCHMARK(BM_CompositorFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// The two eye passes alone (clears and textured quads).
void BM_EyePasses(benchmark::State& state) {
    CompositorScene* frame = Scene(state);
    if (frame == nullptr) {
        return;
    }
    for (auto _ : state) {
        frame->DrawEyes();
        frame->EndFrame();
    }
    CountFrames(state);
}
BENCHMARK(BM_EyePasses)->Unit(benchmark::kMillisecond)->UseRealTime();

// The distortion pass alone (clear of the display target and the two grid draws).
void BM_DistortionPass(benchmark::State& state) {
    CompositorScene* frame = Scene(state);
    if (frame == nullptr) {
        return;
    }
    for (auto _ : state) {
        frame->DrawDistortion();
        frame->EndFrame();
    }
    CountFrames(state);
}
BENCHMARK(BM_DistortionPass)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

void ReleaseCompositorScene() {
    scene.reset();
}
