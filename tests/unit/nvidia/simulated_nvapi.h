// A system folder with the simulated NVIDIA interface library linked into it, the configuration and the
// variables a test runs the library with, and the library's trace and control functions.
#pragma once

#include "fresh_process.h"
#include "scoped_setting.h"
#include "temp_folder.h"

#include <kest_platform/sim_direct_mode.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

enum class LibraryVariant { None, Full, NoQueryExport };

struct SimulatedNvApiOptions {
    LibraryVariant variant = LibraryVariant::Full;
    std::string vendorIds = "0x6252,0xB32C"; // DISPLAY_VENDOR_ID_LIST
    const char* displays = nullptr;          // KEST_SIM_NVAPI_DISPLAYS; null: the library's default
    const char* fail = nullptr;              // KEST_SIM_NVAPI_FAIL
    const char* hooks = nullptr;             // KEST_SIM_NVAPI_HOOKS
    const char* vblankHz = "0";              // KEST_SIM_NVAPI_VBLANK_HZ: ticked by the test unless set
    bool trailingSeparator = false;          // KEST_SYSTEM_DIR ends with '/'
};

class SimulatedNvApi {
public:
    explicit SimulatedNvApi(const SimulatedNvApiOptions& options = {});
    ~SimulatedNvApi();

    const std::filesystem::path& SystemFolder() const { return systemFolder_; }
    // Links a library variant into `folder` as libnvapi64.so.
    static void Link(LibraryVariant variant, const std::filesystem::path& folder);
    // The trace's lines without their times, and with them.
    std::vector<std::string> TraceEvents() const;
    struct TimedEvent {
        int64_t nanoseconds;
        std::string text;
    };
    std::vector<TimedEvent> TimedTrace() const;
    // The trace's "call <function> <status>" lines, as "<function> <status>".
    std::vector<std::string> Calls() const;

    // The control functions of the loaded library (it must be loaded already).
    void TickVblank();
    // The image the first display shows: R8G8B8A8 rows; empty before any.
    std::vector<uint8_t> ShownImage(uint32_t& width, uint32_t& height);

private:
    HMODULE Module();

    TempFolder temp_;
    std::filesystem::path systemFolder_;
    std::vector<std::unique_ptr<ScopedSetting>> settings_;
    HMODULE module_ = nullptr;
};

// The loader keeps the library it loaded, and the library the configuration it read then, for the life of the
// process: a test that loads it runs `body` in a fresh process of the program, on a library with `options`.
template <typename Body>
void WithSimulatedNvApi(const SimulatedNvApiOptions& options, Body body) {
    InAFreshProcess([&] {
        SimulatedNvApi sim(options);
        body(sim);
    });
}

// The backend's console lines (standard output and error together) while `action` runs.
template <typename Action>
std::string CaptureConsole(Action action) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    action();
    const std::string out = testing::internal::GetCapturedStdout();
    return testing::internal::GetCapturedStderr() + out;
}

// Reads a PNG file as R8G8B8A8 rows; false when it cannot be read.
bool ReadPng(const std::filesystem::path& path, std::vector<uint8_t>& rgba, uint32_t& width,
             uint32_t& height);
