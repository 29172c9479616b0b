// Runs the Direct3D 11 layer's benchmarks on one device made before them.
#include "bench_scenes.h"
#include "gpu_setup.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // Only a warning; the run continues.
    if (std::getenv("KEST_VK_VALIDATION") != nullptr) {
        std::fprintf(stderr,
                     "warning: KEST_VK_VALIDATION is set; the figures include the validation layer\n");
    }
    try {
        // Made once, before any benchmark; if it fails, the program exits with 1 without running
        // any.
        CreateBenchDevice();
    } catch (const SetupError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Scenes go first because their destructors use the device's context, which ReleaseBenchDevice
    // deletes.
    ReleaseCompositorScene();
    ReleaseDynamicBufferScene();
    ReleaseBenchDevice();
    return 0;
}
