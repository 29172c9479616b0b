/*
 * Builds a temporary system folder with a symbolic link to one build of the simulated LiquidVR
 * library, and sets the variables it runs with through ScopedSetting objects held for the
 * simulator's lifetime. The backend loads the library itself into Kest::g_amdLibrary. The control
 * functions are looked up in that handle, so they work only after a load. The trace is read back
 * from a file in the same folder. The destructor gives back the process-wide manager, factory and
 * library so the next test loads afresh.
 */
#include <gtest/gtest.h>

#include "simulated_liquidvr.h"

#include "../../../src/Rendering/ReleaseAndClear.h"

#include <kest_platform/sim_direct_mode.h>
#include <kest_platform/sim_liquidvr.h>

#include <dlfcn.h>

#include <fstream>

SimulatedLiquidVr::SimulatedLiquidVr(const SimulatedLiquidVrOptions& options) {
    const std::filesystem::path system = temp_.Path() / "system";
    std::filesystem::create_directories(system);
    // Indexed by LvrVariant, so this order must follow the enum. None maps to an empty folder and
    // gets no link, so its load fails.
    const char* folders[] = {"", KEST_SIM_FOLDER, KEST_SIM_FOLDER "/no-init",
                             KEST_SIM_FOLDER "/no-display-init"};
    library_ = std::filesystem::path(folders[static_cast<int>(options.variant)]) / "libamdlvr64.so";
    if (options.variant != LvrVariant::None) {
        std::filesystem::create_symlink(library_, system / "libamdlvr64.so");
    }
    const std::string trace = (temp_.Path() / "trace.txt").string();
    const std::string programData = (temp_.Path() / "programdata").string();
    const std::string systemFolder = system.string();
    const std::pair<const char*, const char*> variables[] = {
        {"KEST_SYSTEM_DIR", systemFolder.c_str()},  {"PROGRAMDATA", programData.c_str()},
        {"KEST_SIM_LVR_TRACE", trace.c_str()},      {"KEST_SIM_LVR_DISPLAYS", options.displays},
        {"KEST_SIM_LVR_FAIL", options.fail},        {"KEST_SIM_LVR_VBLANK_HZ", options.vblankHz},
        {"KEST_SIM_D3D11_FAIL", options.d3d11Fail},
    };
    // Held in settings_ until the simulator is destroyed, so the variables hold for the whole
    // test.
    for (const auto& [name, value] : variables) {
        settings_.push_back(std::make_unique<ScopedSetting>(name, value));
    }
}

// The loaded library, its factory and its display manager are the process's: what a test leaves of them goes
// with the test, as the backend's teardown gives them back, so that the next test loads the library afresh,
// with its own variables.
SimulatedLiquidVr::~SimulatedLiquidVr() {
    // The manager is released while the library that made it is still mapped; the factory is only
    // forgotten.
    Kest::ReleaseAndClear(Kest::g_amdDisplayManager);
    Kest::g_amdFactory = nullptr;
    if (Kest::g_amdLibrary != nullptr) {
        FreeLibrary(Kest::g_amdLibrary);
        Kest::g_amdLibrary = nullptr;
    }
    EXPECT_FALSE(IsMapped()) << "a reference to the library outlived the test";
}

std::vector<std::string> SimulatedLiquidVr::TraceEvents() const {
    std::vector<std::string> events;
    std::ifstream file(temp_.Path() / "trace.txt");
    for (std::string line; std::getline(file, line);) {
        // Each trace line is a time, a space, then the event; a line without a space is dropped.
        const size_t space = line.find(' ');
        if (space != std::string::npos) {
            events.push_back(line.substr(space + 1));
        }
    }
    return events;
}

std::vector<std::string> SimulatedLiquidVr::Calls() const {
    std::vector<std::string> calls;
    for (const std::string& event : TraceEvents()) {
        if (event.starts_with("call ")) {
            // 5 is the length of "call ".
            calls.push_back(event.substr(5));
        }
    }
    return calls;
}

template <typename Function>
Function SimulatedLiquidVr::Control(const char* name) {
    EXPECT_NE(Kest::g_amdLibrary, nullptr) << "the system has not loaded the library";
    // Looks in the handle the backend loaded, not in library_, so it reaches the copy in use. A
    // missing handle or export fails the test and yields null.
    const FARPROC found = Kest::g_amdLibrary ? GetProcAddress(Kest::g_amdLibrary, name) : nullptr;
    EXPECT_NE(found, nullptr) << name;
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}

void SimulatedLiquidVr::TickVblank() {
    if (auto tick = Control<KestSimTickVblankFunction>(KEST_SIM_TICK_VBLANK)) {
        tick();
    }
}

int32_t SimulatedLiquidVr::LiveObjects() {
    auto live = Control<KestSimLvrLiveObjectsFunction>(KEST_SIM_LVR_LIVE_OBJECTS);
    // -1 when the export is missing, distinct from zero live objects.
    return live ? live() : -1;
}

std::vector<uint8_t> SimulatedLiquidVr::ShownImage(uint32_t& width, uint32_t& height) {
    auto read = Control<KestSimReadShownImageFunction>(KEST_SIM_READ_SHOWN_IMAGE);
    if (!read) {
        return {};
    }
    // The first call, with no buffer, returns the byte count; the second fills the buffer and is
    // skipped when there is no image.
    std::vector<uint8_t> image(read(0, nullptr, 0, &width, &height));
    if (!image.empty()) {
        read(0, image.data(), image.size(), &width, &height);
    }
    return image;
}

bool SimulatedLiquidVr::IsMapped() const {
    // RTLD_NOLOAD returns a handle only for a library already mapped and never loads one. That
    // handle adds a reference, so it is closed at once.
    void* handle = dlopen(library_.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) {
        dlclose(handle);
    }
    return handle != nullptr;
}

void ExpectLinesInOrder(const std::string& console, const std::vector<std::string>& lines) {
    size_t from = 0;
    for (const std::string& line : lines) {
        const size_t at = console.find(line + "\n", from);
        EXPECT_NE(at, std::string::npos) << "missing, or out of order: " << line << "\nin:\n" << console;
        // A match moves the start past it, so later lines must come after it; a miss leaves the
        // start alone, so the remaining lines are still checked.
        from = at == std::string::npos ? from : at + line.size();
    }
}

int TestAmdBackend::Start() {
    // Tries the names in order and stops at the first found. Initialize runs even when none is
    // found, and its result reports that.
    for (const char* name : {"KEST VR", "KEST HMD", "Toshiba-UH2D"}) {
        if (FindDisplay(name) == Kest::BACKEND_OK) {
            break;
        }
    }
    return Initialize("HMD View");
}

void TestAmdBackend::Frame() {
    BindBackBuffer();
    Clear();
    Present();
    EndFrame();
}

void TestAmdBackend::ReleaseWhatShutdownLeaves() {
    Kest::ReleaseAndClear(context);
    Kest::ReleaseAndClear(device);
}
