// Figures of a direct-mode backend, NVIDIA (the default) or AMD, on its vendor's simulated display
// (build/sim/libnvapi64.so or build/sim/libamdlvr64.so, linked into a temporary system folder):
// 1. the delay from each vertical blank (90 Hz, from the library's trace) to the next frame-sync callback,
// while
//    the render loop runs with vsync on, as the compositor drives it;
// 2. one frame (bind, clear, present) of the direct-mode backend, whose Present reads the surface back,
// against
//    the extended-mode backend's on a window of the same size; vsync and pacing off, rounds alternating.
// Usage: bench_direct_mode [seconds of the first figure, default 5] [rounds of the second, default 8]
//                          [nvidia|amd, default nvidia]
#include "AmdLiquidVr.h"
#include "Backend_D3D.h"
#include "Backend_D3D_AMD.h"
#include "Backend_D3D_Nvidia.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Sorts a copy and takes the nearest rank floor(fraction * n), capped at n - 1. With 10 values,
// 0.99 gives index 9 (the maximum) and 0.5 gives index 5, the upper of the two middle values.
double Percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(fraction * double(values.size())));
    return values[index];
}

// Keeps lines of the form "<integer> vblank 0", exactly, and returns their leading integers; a
// file that can't be read gives an empty list. VblankToCallback compares these with steady_clock
// nanoseconds, so the trace must use that clock.
std::vector<int64_t> VblankTimes(const std::filesystem::path& trace) {
    std::vector<int64_t> times;
    std::ifstream file(trace);
    std::string line;
    while (std::getline(file, line)) {
        const size_t space = line.find(' ');
        if (space != std::string::npos && line.compare(space + 1, std::string::npos, "vblank 0") == 0) {
            times.push_back(std::stoll(line.substr(0, space)));
        }
    }
    return times;
}

void VblankToCallback(Kest::Backend_D3D& backend, const std::filesystem::path& trace, int seconds) {
    // Shared with the callback, which the vsync thread may still be running after it is replaced.
    struct Callbacks {
        std::mutex mutex;
        std::vector<int64_t> times;
    };
    const auto callbacks = std::make_shared<Callbacks>();
    backend.SetVSync(true);
    // Records each callback's time under the mutex, in nanoseconds of the same clock the trace is
    // compared with.
    backend.SetVsyncCallback([callbacks] {
        const int64_t now =
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
        std::lock_guard lock(callbacks->mutex);
        callbacks->times.push_back(now);
    });
    const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
    size_t frames = 0;
    // The context lock is held only for bind and clear; Present and EndFrame run outside it.
    while (Clock::now() < end) {
        {
            std::lock_guard lock(backend.ContextLock());
            backend.BindBackBuffer();
            backend.Clear();
        }
        backend.Present();
        backend.EndFrame();
        ++frames;
    }
    // An empty callback stops further records. The times are then copied under the mutex, since a
    // call already in flight may still append.
    backend.SetVsyncCallback({});
    std::vector<int64_t> seen;
    {
        std::lock_guard lock(callbacks->mutex);
        seen = callbacks->times;
    }
    std::vector<double> delays;
    for (const int64_t vblank : VblankTimes(trace)) {
        // The first callback strictly after each vertical blank; this needs seen to be in time
        // order, the order in which callbacks are recorded. For a vertical blank at 1,000,000 ns
        // and the next callback at 3,500,000 ns, the delay is 2.5 ms. Blanks after the last
        // callback are dropped.
        const auto next = std::upper_bound(seen.begin(), seen.end(), vblank);
        if (next != seen.end()) {
            delays.push_back(double(*next - vblank) / 1e6);
        }
    }
    if (delays.empty()) {
        std::printf("vblank to callback: no vertical blank followed by a callback\n");
        return;
    }
    // The printout also shows how far the 99th percentile lies above the median.
    const double median = Percentile(delays, 0.5);
    const double p99 = Percentile(delays, 0.99);
    std::printf(
        "vblank to callback (%zu vertical blanks, %zu frames in %d s): median %.2f ms, 99th percentile "
        "%.2f ms (+%.2f), min %.2f ms, max %.2f ms\n",
        delays.size(), frames, seconds, median, p99, p99 - median, Percentile(delays, 0.0),
        Percentile(delays, 1.0));
}

// Milliseconds per frame over `frames` frames.
double FrameTime(Kest::IRenderingBackend& backend, int frames) {
    // No context lock is taken here, unlike the render loop in VblankToCallback.
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < frames; ++i) {
        backend.BindBackBuffer();
        backend.Clear();
        backend.Present();
        backend.EndFrame();
    }
    // Total milliseconds divided by frames: the mean time of one frame.
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / frames;
}

void PresentAgainstExtendedMode(Kest::Backend_D3D& direct, int rounds) {
    // A second backend, local to this function; it is shut down at the end, or never started if
    // Initialize fails.
    Kest::Backend_D3D extended;
    if (extended.Initialize("Bench Extended View") != Kest::BACKEND_OK) {
        std::printf("present: the extended-mode backend did not start\n");
        return;
    }
    // Vsync off on both, so frame times measure the work rather than waiting for a vertical blank.
    direct.SetVSync(false);
    extended.SetVSync(false);
    direct.SetClearColor(Kest::float4(0.2f, 0.4f, 0.6f, 1.0f));
    extended.SetClearColor(Kest::float4(0.2f, 0.4f, 0.6f, 1.0f));
    // 20 frames each as warm-up, with the results discarded.
    FrameTime(direct, 20);
    FrameTime(extended, 20);
    std::vector<double> directTimes;
    std::vector<double> extendedTimes;
    // Rounds alternate between the backends, so slow drift over the run affects both alike.
    for (int round = 0; round < rounds; ++round) {
        directTimes.push_back(FrameTime(direct, 100));
        extendedTimes.push_back(FrameTime(extended, 100));
    }
    const Kest::IntRect directSize = direct.GetResolution();
    const Kest::IntRect extendedSize = extended.GetResolution();
    // The ratio is direct over extended: 2.0 ms against 1.6 ms gives 1.25, meaning direct mode is
    // slower.
    const double directMedian = Percentile(directTimes, 0.5);
    const double extendedMedian = Percentile(extendedTimes, 0.5);
    std::printf("frame (bind, clear, present), median of %d rounds of 100: direct mode %dx%d %.3f ms "
                "(rounds %.3f - %.3f), extended mode %dx%d %.3f ms (rounds %.3f - %.3f), ratio %.2f\n",
                rounds, directSize.right, directSize.bottom, directMedian, Percentile(directTimes, 0.0),
                Percentile(directTimes, 1.0), extendedSize.right, extendedSize.bottom, extendedMedian,
                Percentile(extendedTimes, 0.0), Percentile(extendedTimes, 1.0),
                directMedian / extendedMedian);
    extended.Shutdown();
}

} // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number.
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 8;
    if (std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr,
                     "bench_direct_mode needs an X display: set DISPLAY, or run it through bench/run\n");
        return 1;
    }
    // mkdtemp replaces the X's in place, so pattern then holds the created folder's path.
    char pattern[] = "/tmp/kest-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const std::filesystem::path folder = pattern;
    // Only the exact text "amd" picks the second backend; anything else keeps the default.
    const bool amd = argc > 3 && std::string(argv[3]) == "amd";
    const char* library = amd ? "libamdlvr64.so" : "libnvapi64.so";
    // The chosen vendor's library is linked into folder/system, which KEST_SYSTEM_DIR then points
    // to.
    std::filesystem::create_directories(folder / "system");
    std::filesystem::create_symlink(std::filesystem::path(KEST_SIM_FOLDER) / library,
                                    folder / "system" / library);
    const std::filesystem::path trace = folder / "trace.txt";
    setenv("KEST_SYSTEM_DIR", (folder / "system").c_str(), 1);
    setenv("PROGRAMDATA", folder.c_str(), 1); // no configuration file: the default vendor ids
    // Both vendors' simulator variables are set whichever backend is chosen, and both write to the
    // same trace file that VblankTimes reads.
    setenv("KEST_SIM_NVAPI_DISPLAYS", "modes=1280x720", 1);
    setenv("KEST_SIM_NVAPI_VBLANK_HZ", "90", 1);
    setenv("KEST_SIM_NVAPI_TRACE", trace.c_str(), 1);
    setenv("KEST_SIM_LVR_DISPLAYS", "mode=1280x720", 1);
    setenv("KEST_SIM_LVR_VBLANK_HZ", "90", 1);
    setenv("KEST_SIM_LVR_TRACE", trace.c_str(), 1);
    setenv("KEST_SIM_REFRESH_HZ", "0", 1);

    // Stays 1 unless the backend started and both figures ran.
    int status = 1;
    {
        std::unique_ptr<Kest::Backend_D3D> direct;
        bool available = false;
        if (amd) {
            direct = std::make_unique<Kest::Backend_D3D_AMD>();
            available = Kest::LoadAmdLiquidVr();
        } else {
            direct = std::make_unique<Kest::Backend_D3D_Nvidia>();
            available = Kest::Backend_D3D_Nvidia::IsNvApiAvailable();
        }
        // Short-circuits in order: library available, display found, backend initialized; the
        // first failure skips the rest.
        if (!available || direct->FindDisplay(amd ? "KEST VR" : "") != Kest::BACKEND_OK ||
            direct->Initialize("Bench") != Kest::BACKEND_OK) {
            std::fprintf(stderr, "the direct-mode backend did not start\n");
        } else {
            std::printf("%s direct mode\n", amd ? "AMD" : "NVIDIA");
            VblankToCallback(*direct, trace, seconds);
            PresentAgainstExtendedMode(*direct, rounds);
            direct->Shutdown();
            status = 0;
        }
    }
    // Runs on success or failure, removing the link, the trace and the folder.
    std::filesystem::remove_all(folder);
    return status;
}
