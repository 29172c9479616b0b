// The simulated NVIDIA interface library: direct-mode displays as KEST_SIM_NVAPI_* describe them, each shown
// in a window of its own, reached through "nvapi_QueryInterface" as the direct-mode backend reaches the real
// one. Its own failures use the statuses below, none of which the backend gives a meaning (-1, -2, -3, -208).
#include <d3d11.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <type_traits>
#include <string>
#include <vector>

#include "Rendering/NvApiInterface.h"
#include "kest_platform/dxgi_adapter.h"
#include "kest_platform/sim_direct_mode.h"
#include "nvapi_settings.h"
#include "sim_display.h"
#include "sim_trace.h"

// C linkage keeps the exported names unmangled, so they can be found by name.
#define KEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace kest::sim {
namespace {

using Kest::DirectModeDisplayDescriptor;
using Kest::DirectModeDisplayMode;

// Each function returns one of these or, through Run, a status that KEST_SIM_NVAPI_FAIL assigns.
constexpr int32_t SIM_OK = 0;
constexpr int32_t SIM_BAD_ARGUMENT = -100;    // a null pointer, an unknown choice or an unsupported mode
constexpr int32_t SIM_UNKNOWN_DISPLAY = -101; // a descriptor (or display id) this library did not give
constexpr int32_t SIM_BAD_VERSION = -102;     // a mode record without the version 0x10020
constexpr int32_t SIM_NOT_ACQUIRED = -104;    // the display is not acquired, or by another device
constexpr int32_t SIM_DISPLAY_BUSY = -105;    // the display is acquired already
constexpr int32_t SIM_NOT_ENABLED = -106;     // direct mode is off for the display
constexpr int32_t SIM_UNKNOWN_SURFACE = -107;
constexpr int32_t SIM_DEVICE_FAILED = -108; // Direct3D refused what the display needed
constexpr int32_t SIM_BAD_SETTINGS = -109;  // a KEST_SIM_NVAPI_* variable is malformed (at initialisation)
constexpr int32_t SIM_NOT_INITIALIZED = -110;

// The magic is stored as the descriptor's second library word, and FindDisplayLocked refuses any
// descriptor without it.
constexpr uint32_t DESCRIPTOR_MAGIC = 0x4D49534B; // "KSIM"
// A display's id is this base plus its index, so 0x1001 names the second display.
constexpr uint32_t FIRST_DISPLAY_ID = 0x1000;

// `enabled` starts from the setting and is changed afterwards only by EnableDirectMode and
// DisableDirectMode; `currentMode` indexes `setting.modes`.
struct DisplayState {
    NvDisplaySetting setting;
    bool enabled = false;
    size_t currentMode = 0;
    std::unique_ptr<SimDisplay> display;
};

// One instance shared by every export; `mutex` guards all its fields. `configured` means the
// settings have been read, `initialized` that Initialize has succeeded, and `hookCalls` counts the
// before-call hooks that received a cookie.
struct Library {
    std::mutex mutex;
    bool configured = false;
    bool initialized = false;
    NvSettings settings;
    std::string settingsError;
    std::vector<DisplayState> displays;
    SimTrace trace;
    uint64_t hookCalls = 0;
};

// Kept on the heap behind a raw pointer so UnloadGuard can choose whether to free it.
Library* library = nullptr;

Library& Lib() {
    static std::once_flag made;
    // call_once lets the first caller on any thread create the instance; every later call returns
    // that same object.
    std::call_once(made, [] { library = new Library; });
    return *library;
}

// When the library is unloaded or the process ends: the displays' clocks stop and their windows close. The
// state itself goes only when no display holds Direct3D objects, which are not released at process exit.
struct UnloadGuard {
    ~UnloadGuard() {
        if (library == nullptr) {
            return;
        }
        bool acquired = false;
        {
            std::lock_guard lock(library->mutex);
            for (DisplayState& state : library->displays) {
                // Every display is halted, acquired or not; the flag only records whether any one
                // of them was acquired.
                acquired = acquired || state.display->IsAcquired();
                state.display->Halt();
            }
        }
        // If a display is still acquired, the state is left allocated rather than freed.
        if (!acquired) {
            delete library;
            library = nullptr;
        }
    }
} unloadGuard;

// The caller must hold the mutex. Displays are released before the list is cleared. When the
// settings are malformed, the defaults are used with no displays at all, and settingsError stays
// set, so Initialize then fails with SIM_BAD_SETTINGS.
void ConfigureLocked(Library& library) {
    for (DisplayState& state : library.displays) {
        state.display->Release();
    }
    library.displays.clear();
    library.settingsError.clear();
    std::optional<NvSettings> settings = ReadNvSettings(library.settingsError);
    library.settings = settings ? std::move(*settings) : NvSettings{};
    if (!settings) {
        library.settings.displays.clear();
        std::fprintf(stderr, "simulated nvapi64: %s\n", library.settingsError.c_str());
    }
    // A trace file that cannot be opened is only reported; configuration carries on.
    if (!library.trace.Open(library.settings.tracePath)) {
        std::fprintf(stderr, "simulated nvapi64: cannot open the trace file %s\n",
                     library.settings.tracePath.c_str());
    }
    for (size_t i = 0; i < library.settings.displays.size(); ++i) {
        DisplayState state;
        state.setting = library.settings.displays[i];
        state.enabled = state.setting.enabled;
        // Each window is labelled with the display's name and its index as text.
        state.display = std::make_unique<SimDisplay>(state.setting.name, std::to_string(i), library.trace);
        library.displays.push_back(std::move(state));
    }
    library.configured = true;
}

// Settings are read on first use and then kept until KestSimReset reads them again.
Library& Configured() {
    Library& library = Lib();
    std::lock_guard lock(library.mutex);
    if (!library.configured) {
        ConfigureLocked(library);
    }
    return library;
}

DisplayState* FindDisplayLocked(Library& library, const DirectModeDisplayDescriptor* descriptor) {
    if (descriptor == nullptr) {
        return nullptr;
    }
    uint32_t magic = 0;
    // Bytes 4 to 7 of the library data, where DescriptorOf stores the magic.
    std::memcpy(&magic, descriptor->libraryData + 4, sizeof magic);
    // The id is unsigned, so an id below the base wraps to a huge index and fails the size check,
    // e.g. 0x0FFF gives 0xFFFFFFFF.
    const uint32_t index = descriptor->displayId - FIRST_DISPLAY_ID;
    if (magic != DESCRIPTOR_MAGIC || index >= library.displays.size()) {
        return nullptr;
    }
    return &library.displays[index];
}

DirectModeDisplayDescriptor DescriptorOf(const Library& library, size_t index) {
    DirectModeDisplayDescriptor descriptor{};
    descriptor.displayId = FIRST_DISPLAY_ID + static_cast<uint32_t>(index);
    // Word 0 holds the vendor id, word 1 the magic and word 2 zero.
    const uint32_t words[3] = {library.displays[index].setting.vendorId, DESCRIPTOR_MAGIC, 0};
    std::memcpy(descriptor.libraryData, words, sizeof words);
    return descriptor;
}

void FillMode(const DisplayState& state, size_t index, DirectModeDisplayMode& mode) {
    // The whole record is overwritten, version included, so callers check the caller's version
    // before filling.
    mode = DirectModeDisplayMode{};
    mode.version = Kest::kDirectModeDisplayModeVersion;
    mode.width = state.setting.modes[index].width;
    mode.height = state.setting.modes[index].height;
    mode.colorFormat = state.setting.colorFormat;
}

// Formats other than 21 and 22 fall back to R8G8B8A8.
DXGI_FORMAT SurfaceFormatOf(uint32_t colorFormat) {
    switch (colorFormat) {
    case 21:
        return DXGI_FORMAT_B8G8R8A8_UNORM;
    case 22:
        return DXGI_FORMAT_B8G8R8X8_UNORM;
    default:
        return DXGI_FORMAT_R8G8B8A8_UNORM;
    }
}

// Runs a function's work under the library's lock, unless KEST_SIM_NVAPI_FAIL gives it a status, and traces
// the call. A display acquisition configured as -208 acquires all the same, as that status reports success.
template <typename Work>
int32_t Run(const char* name, Work work) {
    Library& library = Configured();
    std::lock_guard lock(library.mutex);
    int32_t status = SIM_OK;
    const auto found = library.settings.overrides.find(name);
    // A null override only makes nvapi_QueryInterface return nothing, so it does not count as an
    // override here.
    const bool overridden = found != library.settings.overrides.end() && !found->second.null;
    // Until Initialize succeeds, every other call fails with SIM_NOT_INITIALIZED, even an
    // overridden one. An override of Initialize itself returns its status without setting
    // `initialized`, which keeps every later call failing.
    if (!library.initialized && std::strcmp(name, "Initialize") != 0) {
        status = SIM_NOT_INITIALIZED;
    } else if (overridden && found->second.status == Kest::NVAPI_STATUS_HDCP_DISABLED &&
               std::strcmp(name, "AcquireDirectModeDisplay") == 0) {
        // The acquisition really happens; only its success is reported as the override's status,
        // and a failure passes through unchanged.
        status = work(library);
        status = status == SIM_OK ? Kest::NVAPI_STATUS_HDCP_DISABLED : status;
    } else if (overridden) {
        status = found->second.status;
    } else {
        status = work(library);
    }
    // Every call is traced as its name and final status, e.g. "call Initialize 0".
    library.trace.Line(std::string("call ") + name + " " + std::to_string(status));
    return status;
}

int32_t Initialize() {
    return Run("Initialize", [](Library& library) {
        // A malformed setting keeps Initialize failing until KestSimReset reads valid settings.
        if (!library.settingsError.empty()) {
            return SIM_BAD_SETTINGS;
        }
        library.initialized = true;
        return SIM_OK;
    });
}

// There are two passes so that disabling is all or nothing: if any display of the vendor is
// acquired, none of them changes. Enabling is never refused.
int32_t SetDirectMode(const char* name, uint32_t vendorId, bool enabled) {
    return Run(name, [&](Library& library) {
        for (DisplayState& state : library.displays) {
            if (state.setting.vendorId == vendorId && !enabled && state.display->IsAcquired()) {
                return SIM_DISPLAY_BUSY;
            }
        }
        for (DisplayState& state : library.displays) {
            if (state.setting.vendorId == vendorId) {
                state.enabled = enabled;
            }
        }
        return SIM_OK;
    });
}

// The second argument is ignored here and by DisableDirectMode.
int32_t EnableDirectMode(uint32_t vendorId, uint32_t) {
    return SetDirectMode("EnableDirectMode", vendorId, true);
}

int32_t DisableDirectMode(uint32_t vendorId, uint32_t) {
    return SetDirectMode("DisableDirectMode", vendorId, false);
}

// `count` carries the capacity of `displays` in and the number written out. Only displays with
// `vendorId` are listed: all of them for NVAPI_DISPLAYS_CAPABLE, only those with direct mode on
// otherwise. With a capacity of 1 and two matching displays, the first is written and the count
// becomes 1; a capacity of 0 writes nothing and returns 0.
int32_t EnumerateDirectModeDisplays(uint32_t vendorId, uint32_t* count, DirectModeDisplayDescriptor* displays,
                                    uint32_t which) {
    return Run("EnumerateDirectModeDisplays", [&](Library& library) {
        // A capacity of 0 with a null array is accepted; a `which` above NVAPI_DISPLAYS_ENABLED is
        // refused.
        if (count == nullptr || which > Kest::NVAPI_DISPLAYS_ENABLED || (*count > 0 && displays == nullptr)) {
            return SIM_BAD_ARGUMENT;
        }
        uint32_t written = 0;
        for (size_t i = 0; i < library.displays.size() && written < *count; ++i) {
            const DisplayState& state = library.displays[i];
            if (state.setting.vendorId == vendorId &&
                (which == Kest::NVAPI_DISPLAYS_CAPABLE || state.enabled)) {
                displays[written++] = DescriptorOf(library, i);
            }
        }
        *count = written;
        return SIM_OK;
    });
}

// The checks every call on an acquired display makes.
int32_t AcquiredDisplay(Library& library, DirectModeDisplayDescriptor* descriptor, DisplayState*& state) {
    // `state` is set whenever the display is known, even if it is not acquired.
    state = FindDisplayLocked(library, descriptor);
    if (state == nullptr) {
        return SIM_UNKNOWN_DISPLAY;
    }
    return state->display->IsAcquired() ? SIM_OK : SIM_NOT_ACQUIRED;
}

// An event of an acquired display, chosen by `which`.
int32_t GetDisplayEvent(const char* name, DirectModeDisplayDescriptor* descriptor, HANDLE* out,
                        HANDLE (SimDisplay::*which)()) {
    return Run(name, [&](Library& library) {
        DisplayState* state = nullptr;
        // The output pointer is checked before the display; on any failure `*out` is left
        // untouched.
        if (out == nullptr) {
            return SIM_BAD_ARGUMENT;
        }
        const int32_t status = AcquiredDisplay(library, descriptor, state);
        if (status == SIM_OK) {
            *out = (state->display.get()->*which)();
        }
        return status;
    });
}

int32_t GetVsyncEvent(DirectModeDisplayDescriptor* descriptor, HANDLE* event) {
    return GetDisplayEvent("GetVsyncEvent", descriptor, event, &SimDisplay::VsyncEvent);
}

int32_t GetVsyncHandle(DirectModeDisplayDescriptor* descriptor, HANDLE* handle) {
    return GetDisplayEvent("GetVsyncHandle", descriptor, handle, &SimDisplay::VsyncHandle);
}

// The one simulated GPU; its handle is this token's address.
const int gpuToken = 0;

// Takes a bare display id without the descriptor's magic; the same wrap-around check applies, and
// every display maps to the one token.
int32_t GetGpuOfDisplay(uint32_t displayId, Kest::NvApiPhysicalGpu* gpu) {
    return Run("GetGpuOfDisplay", [&](Library& library) {
        if (gpu == nullptr) {
            return SIM_BAD_ARGUMENT;
        }
        if (displayId - FIRST_DISPLAY_ID >= library.displays.size()) {
            return SIM_UNKNOWN_DISPLAY;
        }
        *gpu = const_cast<int*>(&gpuToken);
        return SIM_OK;
    });
}

int32_t GetAdapterOfGpu(Kest::NvApiPhysicalGpu gpu, IDXGIAdapter** adapter) {
    return Run("GetAdapterOfGpu", [&](Library&) {
        if (gpu != &gpuToken || adapter == nullptr) {
            return SIM_BAD_ARGUMENT;
        }
        // Any failing result from the adapter helper becomes SIM_DEVICE_FAILED.
        return SUCCEEDED(kest::platform::CreateDxgiAdapter(adapter)) ? SIM_OK : SIM_DEVICE_FAILED;
    });
}

int32_t SetHighPriorityHint(uint8_t on) {
    // Only 0 and 1 are accepted; the hint has no other effect.
    return Run("SetHighPriorityHint", [&](Library&) { return on > 1 ? SIM_BAD_ARGUMENT : SIM_OK; });
}

// The checks run in a fixed order, so one call reports only the first problem: unknown display or
// wrong vendor, null device, direct mode off, already acquired, no modes. The display is acquired
// at the current mode's size, ticking at the configured vblank rate.
int32_t AcquireDirectModeDisplay(uint32_t vendorId, ID3D11Device* device,
                                 DirectModeDisplayDescriptor* descriptor) {
    return Run("AcquireDirectModeDisplay", [&](Library& library) {
        DisplayState* state = FindDisplayLocked(library, descriptor);
        if (state == nullptr || state->setting.vendorId != vendorId) {
            return SIM_UNKNOWN_DISPLAY;
        }
        if (device == nullptr) {
            return SIM_BAD_ARGUMENT;
        }
        if (!state->enabled) {
            return SIM_NOT_ENABLED;
        }
        if (state->display->IsAcquired()) {
            return SIM_DISPLAY_BUSY;
        }
        if (state->setting.modes.empty()) {
            return SIM_BAD_ARGUMENT;
        }
        const NvDisplayModeSetting& mode = state->setting.modes[state->currentMode];
        return state->display->Acquire(device, mode.width, mode.height, library.settings.vblankHz)
                   ? SIM_OK
                   : SIM_DEVICE_FAILED;
    });
}

// The acquisition is checked before the vendor, so a display that is not acquired reports
// SIM_NOT_ACQUIRED even for the wrong vendor. The device is not compared here.
int32_t ReleaseDirectModeDisplay(uint32_t vendorId, DirectModeDisplayDescriptor* descriptor) {
    return Run("ReleaseDirectModeDisplay", [&](Library& library) {
        DisplayState* state = nullptr;
        const int32_t status = AcquiredDisplay(library, descriptor, state);
        if (status != SIM_OK) {
            return status;
        }
        if (state->setting.vendorId != vendorId) {
            return SIM_UNKNOWN_DISPLAY;
        }
        state->display->Release();
        return SIM_OK;
    });
}

// The index of the display's mode that `mode` names, or -1.
int ModeIndex(const DisplayState& state, const DirectModeDisplayMode& mode) {
    // A mode matches on width and height, and its colour format must equal the display's one
    // format; when sizes repeat, the lowest index wins.
    for (size_t i = 0; i < state.setting.modes.size(); ++i) {
        if (state.setting.modes[i].width == mode.width && state.setting.modes[i].height == mode.height &&
            mode.colorFormat == state.setting.colorFormat) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// On success `surfaceId` and `sharedHandle` receive what the display returns for the new surface.
int32_t CreateDirectModeSurface(DirectModeDisplayDescriptor* descriptor, DirectModeDisplayMode* mode,
                                uint32_t* surfaceId, HANDLE* sharedHandle) {
    return Run("CreateDirectModeSurface", [&](Library& library) {
        DisplayState* state = nullptr;
        const int32_t status = AcquiredDisplay(library, descriptor, state);
        if (status != SIM_OK) {
            return status;
        }
        if (mode == nullptr || surfaceId == nullptr || sharedHandle == nullptr) {
            return SIM_BAD_ARGUMENT;
        }
        if (mode->version != Kest::kDirectModeDisplayModeVersion) {
            return SIM_BAD_VERSION;
        }
        // Surfaces have the size the display was acquired with.
        const NvDisplayModeSetting& current = state->setting.modes[state->currentMode];
        // With modes 1920x1080 and 960x1080 acquired at 1920x1080, a 960x1080 request is refused
        // even though it is a listed mode.
        if (ModeIndex(*state, *mode) < 0 || mode->width != current.width || mode->height != current.height) {
            return SIM_BAD_ARGUMENT;
        }
        return SUCCEEDED(state->display->CreateSurface(SurfaceFormatOf(mode->colorFormat), *surfaceId,
                                                       *sharedHandle))
                   ? SIM_OK
                   : SIM_DEVICE_FAILED;
    });
}

int32_t PresentDirectModeSurface(DirectModeDisplayDescriptor* descriptor, uint32_t surfaceId, uint32_t vsync,
                                 ID3D11Device* device) {
    return Run("PresentDirectModeSurface", [&](Library& library) {
        DisplayState* state = nullptr;
        const int32_t status = AcquiredDisplay(library, descriptor, state);
        if (status != SIM_OK) {
            return status;
        }
        // A surface can be presented only with the device that acquired the display; any other
        // device gets SIM_NOT_ACQUIRED.
        if (device != state->display->Device()) {
            return SIM_NOT_ACQUIRED;
        }
        // `vsync` is 0 or 1; 1 asks the display to present on vertical sync.
        if (vsync > 1) {
            return SIM_BAD_ARGUMENT;
        }
        if (!state->display->HasSurface(surfaceId)) {
            return SIM_UNKNOWN_SURFACE;
        }
        return SUCCEEDED(state->display->Present(surfaceId, vsync == 1)) ? SIM_OK : SIM_DEVICE_FAILED;
    });
}

int32_t SetDirectModeDisplayMode(DirectModeDisplayDescriptor* descriptor, DirectModeDisplayMode* mode) {
    return Run("SetDirectModeDisplayMode", [&](Library& library) {
        DisplayState* state = nullptr;
        const int32_t status = AcquiredDisplay(library, descriptor, state);
        if (status != SIM_OK) {
            return status;
        }
        if (mode == nullptr) {
            return SIM_BAD_ARGUMENT;
        }
        if (mode->version != Kest::kDirectModeDisplayModeVersion) {
            return SIM_BAD_VERSION;
        }
        // Since the size must equal the current one, this only moves `currentMode` to the first
        // mode of that size. With modes 960x1080, 1920x1080, 960x1080 and current 2, setting
        // 960x1080 makes the current mode 0.
        const int index = ModeIndex(*state, *mode);
        // The surfaces were made in the acquisition's size: a mode of another size is not taken.
        const NvDisplayModeSetting& current = state->setting.modes[state->currentMode];
        if (index < 0 || mode->width != current.width || mode->height != current.height) {
            return SIM_BAD_ARGUMENT;
        }
        state->currentMode = static_cast<size_t>(index);
        return SIM_OK;
    });
}

// There are three paths: NVAPI_MODES_ALL with a null array only reports the count;
// NVAPI_MODES_CURRENT fills one record; NVAPI_MODES_ALL with an array fills up to `*count`
// records. The display need not be acquired.
int32_t GetDirectModeDisplayModes(DirectModeDisplayDescriptor* descriptor, uint32_t* count,
                                  DirectModeDisplayMode* modes, uint32_t which) {
    return Run("GetDirectModeDisplayModes", [&](Library& library) {
        const DisplayState* state = FindDisplayLocked(library, descriptor);
        if (state == nullptr) {
            return SIM_UNKNOWN_DISPLAY;
        }
        if (count == nullptr || which > Kest::NVAPI_MODES_CURRENT) {
            return SIM_BAD_ARGUMENT;
        }
        const uint32_t available = static_cast<uint32_t>(state->setting.modes.size());
        if (which == Kest::NVAPI_MODES_ALL && modes == nullptr) {
            *count = available;
            return SIM_OK;
        }
        if (modes == nullptr || *count == 0) {
            return SIM_BAD_ARGUMENT;
        }
        if (which == Kest::NVAPI_MODES_CURRENT) {
            if (modes[0].version != Kest::kDirectModeDisplayModeVersion) {
                return SIM_BAD_VERSION;
            }
            FillMode(*state, state->currentMode, modes[0]);
            *count = 1;
            return SIM_OK;
        }
        // With a capacity of 4 and 2 modes, 2 records are written and the count becomes 2. Every
        // version is checked before any record is filled, so a bad version leaves the array
        // untouched.
        const uint32_t written = std::min(*count, available);
        for (uint32_t i = 0; i < written; ++i) {
            if (modes[i].version != Kest::kDirectModeDisplayModeVersion) {
                return SIM_BAD_VERSION;
            }
        }
        for (uint32_t i = 0; i < written; ++i) {
            FillMode(*state, i, modes[i]);
        }
        *count = written;
        return SIM_OK;
    });
}

// Links an interface id to the name used for tracing and for override lookup, and to the
// function's address.
struct NamedFunction {
    uint32_t id;
    const char* name;
    void* address;
};

// Declared ahead because the table below takes their addresses.
void BeforeCallHook(uint32_t id, void** cookie);
void AfterCallHook(uint32_t id, void* cookie, int32_t status);

// Each name must equal the one the function passes to Run, as overrides found through NameOf(id)
// and those applied by Run share one key.
const NamedFunction functions[] = {
    {Kest::NVAPI_ID_INITIALIZE, "Initialize", reinterpret_cast<void*>(&Initialize)},
    {Kest::NVAPI_ID_BEFORE_CALL_HOOK, "BeforeCallHook", reinterpret_cast<void*>(&BeforeCallHook)},
    {Kest::NVAPI_ID_AFTER_CALL_HOOK, "AfterCallHook", reinterpret_cast<void*>(&AfterCallHook)},
    {Kest::NVAPI_ID_ENABLE_DIRECT_MODE, "EnableDirectMode", reinterpret_cast<void*>(&EnableDirectMode)},
    {Kest::NVAPI_ID_DISABLE_DIRECT_MODE, "DisableDirectMode", reinterpret_cast<void*>(&DisableDirectMode)},
    {Kest::NVAPI_ID_ENUMERATE_DIRECT_MODE_DISPLAYS, "EnumerateDirectModeDisplays",
     reinterpret_cast<void*>(&EnumerateDirectModeDisplays)},
    {Kest::NVAPI_ID_GET_VSYNC_EVENT, "GetVsyncEvent", reinterpret_cast<void*>(&GetVsyncEvent)},
    {Kest::NVAPI_ID_GET_VSYNC_HANDLE, "GetVsyncHandle", reinterpret_cast<void*>(&GetVsyncHandle)},
    {Kest::NVAPI_ID_GET_ADAPTER_OF_GPU, "GetAdapterOfGpu", reinterpret_cast<void*>(&GetAdapterOfGpu)},
    {Kest::NVAPI_ID_SET_HIGH_PRIORITY_HINT, "SetHighPriorityHint",
     reinterpret_cast<void*>(&SetHighPriorityHint)},
    {Kest::NVAPI_ID_ACQUIRE_DIRECT_MODE_DISPLAY, "AcquireDirectModeDisplay",
     reinterpret_cast<void*>(&AcquireDirectModeDisplay)},
    {Kest::NVAPI_ID_RELEASE_DIRECT_MODE_DISPLAY, "ReleaseDirectModeDisplay",
     reinterpret_cast<void*>(&ReleaseDirectModeDisplay)},
    {Kest::NVAPI_ID_CREATE_DIRECT_MODE_SURFACE, "CreateDirectModeSurface",
     reinterpret_cast<void*>(&CreateDirectModeSurface)},
    {Kest::NVAPI_ID_PRESENT_DIRECT_MODE_SURFACE, "PresentDirectModeSurface",
     reinterpret_cast<void*>(&PresentDirectModeSurface)},
    {Kest::NVAPI_ID_SET_DIRECT_MODE_DISPLAY_MODE, "SetDirectModeDisplayMode",
     reinterpret_cast<void*>(&SetDirectModeDisplayMode)},
    {Kest::NVAPI_ID_GET_DIRECT_MODE_DISPLAY_MODES, "GetDirectModeDisplayModes",
     reinterpret_cast<void*>(&GetDirectModeDisplayModes)},
    {Kest::NVAPI_ID_GET_GPU_OF_DISPLAY, "GetGpuOfDisplay", reinterpret_cast<void*>(&GetGpuOfDisplay)},
};

std::string NameOf(uint32_t id) {
    for (const NamedFunction& function : functions) {
        if (function.id == id) {
            return function.name;
        }
    }
    char text[16];
    // An id not in the table is traced in hex, e.g. 0x1234 as 0x00001234.
    std::snprintf(text, sizeof text, "0x%08X", id);
    return text;
}

// The hooks number the calls: the cookie the before-call hook gives is the one the after-call hook gets back.
void BeforeCallHook(uint32_t id, void** cookie) {
    Library& library = Configured();
    std::lock_guard lock(library.mutex);
    // Cookies are numbered from 1. With a null cookie the counter does not advance, and the trace
    // repeats the last number.
    if (cookie != nullptr) {
        *cookie = reinterpret_cast<void*>(static_cast<uintptr_t>(++library.hookCalls));
    }
    library.trace.Line("before " + NameOf(id) + " " + std::to_string(library.hookCalls));
}

void AfterCallHook(uint32_t id, void* cookie, int32_t status) {
    Library& library = Configured();
    // The cookie is traced back as the number BeforeCallHook put in it, together with the call's
    // status.
    library.trace.Line("after " + NameOf(id) + " " + std::to_string(reinterpret_cast<uintptr_t>(cookie)) +
                       " " + std::to_string(status));
}

} // namespace
} // namespace kest::sim

using namespace kest::sim;

#ifndef KEST_SIM_NVAPI_NO_QUERY_EXPORT
// Works before Initialize. The result is null for an id not in the table, for an id whose override
// is null, and for a hook that KEST_SIM_NVAPI_HOOKS turns off. Each query is traced as found or
// null.
KEST_EXPORT void* nvapi_QueryInterface(uint32_t id) {
    Library& library = Configured();
    std::lock_guard lock(library.mutex);
    void* address = nullptr;
    for (const NamedFunction& function : functions) {
        if (function.id == id) {
            address = function.address;
        }
    }
    const std::string name = NameOf(id);
    const auto found = library.settings.overrides.find(name);
    if ((found != library.settings.overrides.end() && found->second.null) ||
        (id == Kest::NVAPI_ID_BEFORE_CALL_HOOK && !library.settings.beforeHook) ||
        (id == Kest::NVAPI_ID_AFTER_CALL_HOOK && !library.settings.afterHook)) {
        address = nullptr;
    }
    library.trace.Line("query " + name + (address != nullptr ? " found" : " null"));
    return address;
}
#endif

// Rereads the settings even when they were already read, releasing every display first.
// `initialized` and the hook counter are left as they were.
KEST_EXPORT void KestSimReset() {
    Library& library = Lib();
    std::lock_guard lock(library.mutex);
    ConfigureLocked(library);
}

KEST_EXPORT void KestSimTickVblank() {
    Library& library = Configured();
    std::lock_guard lock(library.mutex);
    // Tick is called on every display, acquired or not.
    for (DisplayState& state : library.displays) {
        state.display->Tick();
    }
}

// Returns the image's size in bytes and copies it only when `capacity` is large enough, so a call
// with a null buffer learns the size for a second call. An unknown index or an empty image returns
// 0 and writes nothing.
KEST_EXPORT size_t KestSimReadShownImage(uint32_t index, uint8_t* rgba, size_t capacity, uint32_t* width,
                                         uint32_t* height) {
    Library& library = Configured();
    std::lock_guard lock(library.mutex);
    if (index >= library.displays.size()) {
        return 0;
    }
    uint32_t shownWidth = 0;
    uint32_t shownHeight = 0;
    const std::vector<uint8_t> image = library.displays[index].display->ShownImage(shownWidth, shownHeight);
    if (image.empty()) {
        return 0;
    }
    // Width and height are written only when there is an image.
    if (width != nullptr) {
        *width = shownWidth;
    }
    if (height != nullptr) {
        *height = shownHeight;
    }
    if (rgba != nullptr && capacity >= image.size()) {
        std::memcpy(rgba, image.data(), image.size());
    }
    return image.size();
}

// The control functions have the types of the shared header.
static_assert(std::is_same_v<decltype(&KestSimReset), KestSimResetFunction>);
static_assert(std::is_same_v<decltype(&KestSimTickVblank), KestSimTickVblankFunction>);
static_assert(std::is_same_v<decltype(&KestSimReadShownImage), KestSimReadShownImageFunction>);
