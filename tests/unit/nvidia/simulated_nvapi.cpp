/*
 * Builds a temporary system folder with one variant of the simulated library linked into it,
 * writes the configuration file and sets the variables the library and the loader read, then reads
 * back the trace the library writes. The settings live in `settings_` as long as the object does,
 * so the object has to exist before the code under test loads the library. TraceEvents and Calls
 * are built on TimedTrace, and each call reads the whole trace file again. Module loads the
 * library once through the system folder and keeps it until destruction; TickVblank and ShownImage
 * reach the library's control functions through it.
 */
#include <gtest/gtest.h>

#include "simulated_nvapi.h"

#include <png.h>

#include <fstream>
#include <sstream>

namespace {

// Turns each char into one wchar_t, so only ASCII text comes through unchanged.
std::wstring Wide(const std::string& ascii) {
    return std::wstring(ascii.begin(), ascii.end());
}

} // namespace

SimulatedNvApi::SimulatedNvApi(const SimulatedNvApiOptions& options) {
    systemFolder_ = temp_.Path() / "system";
    std::filesystem::create_directories(systemFolder_);
    Link(options.variant, systemFolder_);
    // PROGRAMDATA below points at this `programdata` folder, so code that looks under it for
    // Kest/KestVR.config finds this file.
    temp_.Write("programdata/Kest/KestVR.config", "DISPLAY_VENDOR_ID_LIST=" + options.vendorIds + "\n");
    // With `trailingSeparator`, KEST_SYSTEM_DIR becomes, for example, "<temp>/system/", which
    // checks that joining the path does not double the separator.
    const std::string systemFolder = systemFolder_.string() + (options.trailingSeparator ? "/" : "");
    const std::string trace = (temp_.Path() / "trace.txt").string();
    const std::string programData = (temp_.Path() / "programdata").string();
    // The values are c_str pointers into locals of this constructor, and the loop below hands them
    // to ScopedSetting while those locals still exist.
    const std::pair<const char*, const char*> variables[] = {
        {"KEST_SYSTEM_DIR", systemFolder.c_str()},      {"PROGRAMDATA", programData.c_str()},
        {"KEST_SIM_NVAPI_TRACE", trace.c_str()},        {"KEST_SIM_NVAPI_DISPLAYS", options.displays},
        {"KEST_SIM_NVAPI_FAIL", options.fail},          {"KEST_SIM_NVAPI_HOOKS", options.hooks},
        {"KEST_SIM_NVAPI_VBLANK_HZ", options.vblankHz},
    };
    for (const auto& [name, value] : variables) {
        settings_.push_back(std::make_unique<ScopedSetting>(name, value));
    }
}

SimulatedNvApi::~SimulatedNvApi() {
    // Set only when Module loaded the library, so a test that never used the control functions
    // frees nothing here.
    if (module_ != nullptr) {
        FreeLibrary(module_);
    }
}

void SimulatedNvApi::Link(LibraryVariant variant, const std::filesystem::path& folder) {
    // Links nothing, so the folder stays empty and loading from it fails.
    if (variant == LibraryVariant::None) {
        return;
    }
    const std::filesystem::path library = variant == LibraryVariant::Full ? KEST_SIM_FOLDER "/libnvapi64.so"
                                                                          : KEST_SIM_FOLDER
                                              "/no-query-export/libnvapi64.so";
    // std::filesystem::create_symlink throws if `folder` already has a libnvapi64.so, so each
    // folder can be linked only once.
    std::filesystem::create_symlink(library, folder / "libnvapi64.so");
}

// Each line reads "<nanoseconds> <text>". A line with no space is skipped, a missing file gives an
// empty list, and std::stoll throws if the part before the space is not a number.
std::vector<SimulatedNvApi::TimedEvent> SimulatedNvApi::TimedTrace() const {
    std::vector<TimedEvent> events;
    std::ifstream file(temp_.Path() / "trace.txt");
    std::string line;
    while (std::getline(file, line)) {
        const size_t space = line.find(' ');
        if (space != std::string::npos) {
            events.push_back({std::stoll(line.substr(0, space)), line.substr(space + 1)});
        }
    }
    return events;
}

std::vector<std::string> SimulatedNvApi::TraceEvents() const {
    std::vector<std::string> events;
    for (const TimedEvent& event : TimedTrace()) {
        events.push_back(event.text);
    }
    return events;
}

std::vector<std::string> SimulatedNvApi::Calls() const {
    std::vector<std::string> calls;
    for (const std::string& event : TraceEvents()) {
        // Removes the five characters of "call ", so "call SetHighPriorityHint 0" becomes
        // "SetHighPriorityHint 0".
        if (event.starts_with("call ")) {
            calls.push_back(event.substr(5));
        }
    }
    return calls;
}

HMODULE SimulatedNvApi::Module() {
    if (module_ == nullptr) {
        module_ = LoadLibraryW(Wide((systemFolder_ / "nvapi64.dll").string()).c_str());
    }
    // Failing here only records the failure, so callers may still get a null module back.
    EXPECT_NE(module_, nullptr);
    return module_;
}

void SimulatedNvApi::TickVblank() {
    const FARPROC tick = GetProcAddress(Module(), KEST_SIM_TICK_VBLANK);
    // ASSERT_NE leaves this void function when the lookup fails, so a null pointer is never
    // called.
    ASSERT_NE(tick, nullptr);
    reinterpret_cast<KestSimTickVblankFunction>(reinterpret_cast<void (*)()>(tick))();
}

std::vector<uint8_t> SimulatedNvApi::ShownImage(uint32_t& width, uint32_t& height) {
    const FARPROC read = GetProcAddress(Module(), KEST_SIM_READ_SHOWN_IMAGE);
    EXPECT_NE(read, nullptr);
    if (read == nullptr) {
        return {};
    }
    const auto function = reinterpret_cast<KestSimReadShownImageFunction>(reinterpret_cast<void (*)()>(read));
    // Asks twice: first with no buffer and size 0 to learn the byte count, then again with a
    // buffer of that size. An empty result means nothing has been shown yet, and the second call
    // is skipped.
    std::vector<uint8_t> image(function(0, nullptr, 0, &width, &height));
    if (!image.empty()) {
        function(0, image.data(), image.size(), &width, &height);
    }
    return image;
}

bool ReadPng(const std::filesystem::path& path, std::vector<uint8_t>& rgba, uint32_t& width,
             uint32_t& height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        return false;
    }
    // The format is set after the header is read, so libpng converts whatever the file holds into
    // 8-bit RGBA. PNG_IMAGE_SIZE with the row stride of 0 passed below sizes the buffer for
    // tightly packed rows.
    image.format = PNG_FORMAT_RGBA;
    rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    // The sizes are written only after a successful read, so on failure the caller's values stay
    // unchanged.
    width = image.width;
    height = image.height;
    return true;
}
