// A system folder with the simulated LiquidVR library linked into it, the variables a test runs it with, its
// trace and its control functions; and the AMD backend with its fields in reach of the tests.
#pragma once

#include "scoped_setting.h"
#include "temp_folder.h"

#include "../../../src/Rendering/AmdLiquidVr.h"
#include "../../../src/Rendering/Backend_D3D_AMD.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

enum class LvrVariant { None, Full, NoInit, NoDisplayInit };

struct SimulatedLiquidVrOptions {
    LvrVariant variant = LvrVariant::Full;
    const char* displays = nullptr;  // KEST_SIM_LVR_DISPLAYS; null: the library's default
    const char* fail = nullptr;      // KEST_SIM_LVR_FAIL
    const char* vblankHz = "0";      // KEST_SIM_LVR_VBLANK_HZ: ticked by the test unless set
    const char* d3d11Fail = nullptr; // KEST_SIM_D3D11_FAIL
};

class SimulatedLiquidVr {
public:
    explicit SimulatedLiquidVr(const SimulatedLiquidVrOptions& options = {});
    ~SimulatedLiquidVr();

    // The trace's lines without their times.
    std::vector<std::string> TraceEvents() const;
    // Its "call <operation> <status>" lines, as "<operation> <status>".
    std::vector<std::string> Calls() const;

    // The control functions of the library the system loaded.
    void TickVblank();
    int32_t LiveObjects();
    std::vector<uint8_t> ShownImage(uint32_t& width, uint32_t& height);
    // True while the library is mapped into the process.
    bool IsMapped() const;

private:
    template <typename Function>
    Function Control(const char* name);

    TempFolder temp_;
    std::filesystem::path library_;
    std::vector<std::unique_ptr<ScopedSetting>> settings_;
};

// The console lines (standard error, then standard output) while `action` runs.
template <typename Action>
std::string CaptureConsole(Action action) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    action();
    const std::string out = testing::internal::GetCapturedStdout();
    return testing::internal::GetCapturedStderr() + out;
}

// The lines, in this order, somewhere in `console`.
void ExpectLinesInOrder(const std::string& console, const std::vector<std::string>& lines);

class TestAmdBackend : public Kest::Backend_D3D_AMD {
public:
    using Backend_D3D_AMD::display;
    using Backend_D3D_AMD::initialized;
    using Backend_D3D_AMD::surfaceIndex;
    using Backend_D3D_AMD::surfaces;
    using Backend_D3D_AMD::vsyncThread;

    // Finds the display under the compositor's three names and initialises; the result of Initialize.
    int Start();
    // One frame of the render loop: bind, clear, present, end.
    void Frame();
    // A failed Initialize undoes nothing and Shutdown does nothing for it: the tests give back the device.
    void ReleaseWhatShutdownLeaves();
};
