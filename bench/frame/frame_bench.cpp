// The cost of one frame of the compositor's render loop: pump the window's messages, take the context lock,
// bind the back buffer, clear it (colour and depth) and present, with vertical sync off and present pacing
// off, so that nothing waits for a refresh. Real (wall-clock) time: the Vulkan driver works on threads of its
// own.
#include "Backend_D3D.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

namespace {

std::unique_ptr<Kest::Backend_D3D> backend;

// Wall-clock time per frame and frames per second.
void CountFrames(benchmark::State& state) {
    const double frames = static_cast<double>(state.iterations());
    state.counters["frame_time"] =
        benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
}

// What the render thread does for each frame.
void BM_CompositorLoopFrame(benchmark::State& state) {
    for (auto _ : state) {
        if (!backend->PumpMessages()) {
            state.SkipWithError("the window was closed");
            break;
        }
        {
            std::lock_guard contextLock(backend->ContextLock());
            backend->BindBackBuffer();
            backend->Clear();
        }
        backend->Present();
    }
    CountFrames(state);
}
BENCHMARK(BM_CompositorLoopFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same frame without the message pump and the lock.
void BM_ClearPresent(benchmark::State& state) {
    for (auto _ : state) {
        backend->BindBackBuffer();
        backend->Clear();
        backend->Present();
    }
    CountFrames(state);
}
BENCHMARK(BM_ClearPresent)->Unit(benchmark::kMillisecond)->UseRealTime();

// Present alone: the blit of an unchanged back buffer to the window's swap chain image, and the submission.
void BM_PresentOnly(benchmark::State& state) {
    for (auto _ : state) {
        backend->Present();
    }
    CountFrames(state);
}
BENCHMARK(BM_PresentOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// Clear recorded and submitted with Flush, no present: the clear's share of the frame.
void BM_ClearFlush(benchmark::State& state) {
    for (auto _ : state) {
        backend->BindBackBuffer();
        backend->Clear();
        backend->Flush();
    }
    CountFrames(state);
}
BENCHMARK(BM_ClearFlush)->Unit(benchmark::kMillisecond)->UseRealTime();

// The message pump alone, with no message waiting after the first frames.
void BM_PumpMessages(benchmark::State& state) {
    for (auto _ : state) {
        if (!backend->PumpMessages()) {
            state.SkipWithError("the window was closed");
            break;
        }
    }
}
BENCHMARK(BM_PumpMessages)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    if (std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "bench_frame needs an X display: set DISPLAY, or run it through bench/run\n");
        return 1;
    }
    if (std::getenv("KEST_VK_VALIDATION") != nullptr) {
        std::fprintf(stderr,
                     "warning: KEST_VK_VALIDATION is set; the figures include the validation layer\n");
    }
    // Read when the swap chain is made: no pacing to a refresh rate.
    setenv("KEST_SIM_REFRESH_HZ", "0", 1);

    backend = std::make_unique<Kest::Backend_D3D>();
    if (backend->Initialize("Bench View") != Kest::BACKEND_OK) {
        std::fprintf(stderr, "the backend did not initialise\n");
        return 1;
    }
    backend->SetClearColor(Kest::float4(0.0f, 0.0f, 0.0f, 1.0f));
    backend->SetVSync(false);
    const Kest::IntRect size = backend->GetResolution();
    benchmark::AddCustomContext("back buffer", std::to_string(size.right - size.left) + "x" +
                                                   std::to_string(size.bottom - size.top));

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    backend->Shutdown();
    backend.reset();
    return 0;
}
