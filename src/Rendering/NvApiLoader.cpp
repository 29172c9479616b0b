/*
 * Loads the NVIDIA interface library on demand and sends every entry through CallNvApi. The
 * file-scope globals are the shared state. LoadNvApi fills them through ResolveNvApiQueryInterface
 * and publishes the module last, so a set nvApiModule means the query function, the hooks and an
 * emptied cache are in place. CallNvApi loads if needed, queries the library by id only while the
 * entry's slot is empty, and wraps the call in the hooks. BuildSystemDirectoryPath and
 * LoadSystemLibrary limit the load to a file in the system folder.
 */
#include "NvApiLoader.h"

#include "../RuntimeCommon/PathSeparator.h"

#include <cstring>
#include <cwchar>

namespace Kest {

namespace {

// Every entry's slot in the resolution cache.
enum NvApiSlot : size_t {
    // Each entry names its own slot. The values index `resolved`, and SLOT_COUNT, which comes
    // last, gives its size.
    SLOT_ENABLE_DIRECT_MODE,
    SLOT_DISABLE_DIRECT_MODE,
    SLOT_ENUMERATE_DIRECT_MODE_DISPLAYS,
    SLOT_GET_VSYNC_EVENT,
    SLOT_GET_VSYNC_HANDLE,
    SLOT_GET_ADAPTER_OF_GPU,
    SLOT_SET_HIGH_PRIORITY_HINT,
    SLOT_ACQUIRE_DIRECT_MODE_DISPLAY,
    SLOT_RELEASE_DIRECT_MODE_DISPLAY,
    SLOT_CREATE_DIRECT_MODE_SURFACE,
    SLOT_PRESENT_DIRECT_MODE_SURFACE,
    SLOT_SET_DIRECT_MODE_DISPLAY_MODE,
    SLOT_GET_DIRECT_MODE_DISPLAY_MODES,
    SLOT_GET_GPU_OF_DISPLAY,
    SLOT_COUNT,
};

// The process's loader state. The module is set only once a load has fully succeeded, and never unloaded.
HMODULE nvApiModule = nullptr;
// Set by ResolveNvApiQueryInterface, and cleared again by it when the initialise step cannot be
// found or fails.
NvApiQueryInterfaceFunction queryInterface = nullptr;
// The tracing hooks kept as a pair: if the library lacks either one, both stay null and calls run
// without tracing.
NvApiBeforeCallHook beforeCallHook = nullptr;
NvApiAfterCallHook afterCallHook = nullptr;
// Resolved addresses indexed by NvApiSlot. A slot left null is asked of the library again at the
// next call.
void* resolved[SLOT_COUNT] = {};

constexpr DWORD SEARCH_PATH_FLAGS =
    0x1F08; // LOAD_WITH_ALTERED_SEARCH_PATH and the LOAD_LIBRARY_SEARCH_ flags

template <typename Function>
Function AsFunction(void* address) {
    // The caller picks the type. The call is only right when that type matches the function the
    // library gives for the entry's id.
    return reinterpret_cast<Function>(address);
}

int LoadNvApi() {
    // Once a load has succeeded, every later call returns here without touching the library.
    if (nvApiModule) {
        return NVAPI_STATUS_OK;
    }
    HMODULE module = LoadSystemLibrary(L"nvapi64.dll", 0);
    if (!module) {
        return NVAPI_STATUS_LIBRARY_NOT_FOUND;
    }
    const int status = ResolveNvApiQueryInterface(module);
    if (status != NVAPI_STATUS_OK) {
        // A module that fails to resolve or initialise is unloaded at once, so the next call
        // starts over from the load.
        FreeLibrary(module);
        return status;
    }
    // The cache is emptied before the module is published, so every slot is resolved against this
    // module.
    for (void*& slot : resolved) {
        slot = nullptr;
    }
    // Set last, so a non-null module implies that every step above succeeded.
    nvApiModule = module;
    return NVAPI_STATUS_OK;
}

// Calls the function of `id` with the entry's arguments, between the tracing hooks.
template <typename Function, typename... Arguments>
int CallNvApi(NvApiInterfaceId id, NvApiSlot slot, Arguments... arguments) {
    const int loaded = LoadNvApi();
    if (loaded != NVAPI_STATUS_OK) {
        return loaded;
    }
    // A null answer is not stored, so a missing function is asked for again on each call and costs
    // a query each time.
    if (!resolved[slot] && queryInterface) {
        resolved[slot] = queryInterface(id);
    }
    if (!resolved[slot]) {
        return NVAPI_STATUS_NO_FUNCTION;
    }
    // The before hook may fill the cookie. The after hook gets it back with the same id and the
    // call's status.
    void* cookie = nullptr;
    if (beforeCallHook) {
        beforeCallHook(id, &cookie);
    }
    // The arguments reach the library exactly as the entry received them, and its status is
    // returned unchanged.
    const int status = AsFunction<Function>(resolved[slot])(arguments...);
    if (afterCallHook) {
        afterCallHook(id, cookie, status);
    }
    return status;
}

} // namespace

CSingletonCriticalSection::CSingletonCriticalSection() {
    InitializeCriticalSection(&section);
}

CSingletonCriticalSection::~CSingletonCriticalSection() {
    DeleteCriticalSection(&section);
}

void CSingletonCriticalSection::Enter() {
    EnterCriticalSection(&section);
}

void CSingletonCriticalSection::Leave() {
    LeaveCriticalSection(&section);
}

int NvApiInitialize() {
    // A function-local static, built on the first call; C++ makes that construction thread-safe,
    // and every call shares this one lock.
    static CSingletonCriticalSection lock;
    lock.Enter();
    // Only this entry holds the lock; the other entries reach LoadNvApi through CallNvApi without
    // it.
    const int status = LoadNvApi();
    lock.Leave();
    return status;
}

LPWSTR BuildSystemDirectoryPath(LPCWSTR fileName) {
    const UINT needed = GetSystemDirectoryW(nullptr, 0); // the folder's length with its terminator
    // Zero means the system folder could not be found.
    if (needed == 0) {
        return nullptr;
    }
    const size_t nameLength = std::wcslen(fileName);
    // The folder, a separator, the name and the terminator.
    const size_t units = size_t(needed) + 1 + nameLength;
    // For a folder of 19 characters, needed is 20, and a 12-character name makes 33 units. LPTR
    // zero-fills them, so the terminator after the name is already there.
    auto* path = static_cast<LPWSTR>(LocalAlloc(LPTR, units * sizeof(WCHAR)));
    if (!path) {
        return nullptr;
    }
    // The folder may have changed since it was measured: a longer one is not written past the block.
    const UINT length = GetSystemDirectoryW(path, needed);
    // On success the call returns the length without the terminator, so it is below `needed`. A
    // result at or above it is a new required size, and the block holds nothing usable.
    if (length == 0 || length >= needed) {
        LocalFree(path);
        return nullptr;
    }
    size_t end = length;
    // A separator is added only when the folder lacks a trailing one; the extra unit counted above
    // covers it either way.
    if (path[end - 1] != static_cast<WCHAR>(PATH_SEPARATOR)) {
        path[end++] = static_cast<WCHAR>(PATH_SEPARATOR);
    }
    // Only the name's characters are copied; one of the zeroed units at the end terminates the
    // path.
    std::memcpy(path + end, fileName, nameLength * sizeof(WCHAR));
    return path;
}

HMODULE LoadSystemLibrary(LPCWSTR fileName, uint32_t flags) {
    SetLastError(0);
    // Either separator means the name has a folder part, which would step outside the system
    // folder.
    if (std::wcschr(fileName, L'\\') || std::wcschr(fileName, L'/')) {
        SetLastError(ERROR_BAD_ARGUMENTS);
        return nullptr;
    }
    LPWSTR path = BuildSystemDirectoryPath(fileName);
    if (!path) {
        return nullptr;
    }
    // The caller's other flags apply to this full path. The path block is freed whether or not the
    // load worked.
    HMODULE module = LoadLibraryExW(path, nullptr, flags & ~SEARCH_PATH_FLAGS);
    LocalFree(path);
    return module;
}

int ResolveNvApiQueryInterface(HMODULE module) {
    // GetProcAddress's result passes through a plain function pointer and void* to reach the query
    // type.
    queryInterface = AsFunction<NvApiQueryInterfaceFunction>(reinterpret_cast<void*>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "nvapi_QueryInterface"))));
    if (!queryInterface) {
        return NVAPI_STATUS_NO_QUERY_INTERFACE;
    }
    // The initialise function is itself found by id through the query function.
    const auto initialize = AsFunction<NvApiInitializeFunction>(queryInterface(NVAPI_ID_INITIALIZE));
    if (!initialize) {
        // Cleared on each failure, so nothing from a module that LoadNvApi is about to free stays
        // behind.
        queryInterface = nullptr;
        return NVAPI_STATUS_NO_QUERY_INTERFACE;
    }
    const int status = initialize();
    if (status != NVAPI_STATUS_OK) {
        queryInterface = nullptr;
        return status;
    }
    beforeCallHook = AsFunction<NvApiBeforeCallHook>(queryInterface(NVAPI_ID_BEFORE_CALL_HOOK));
    afterCallHook = AsFunction<NvApiAfterCallHook>(queryInterface(NVAPI_ID_AFTER_CALL_HOOK));
    if (!beforeCallHook || !afterCallHook) {
        beforeCallHook = nullptr;
        afterCallHook = nullptr;
    }
    return NVAPI_STATUS_OK;
}

int NvApiEnableDirectMode(uint32_t vendorId, uint32_t reserved) {
    // Each entry pairs its interface id with its own slot and passes its arguments through to
    // CallNvApi.
    return CallNvApi<NvApiEnableDirectModeFunction>(NVAPI_ID_ENABLE_DIRECT_MODE, SLOT_ENABLE_DIRECT_MODE,
                                                    vendorId, reserved);
}

int NvApiDisableDirectMode(uint32_t vendorId, uint32_t reserved) {
    return CallNvApi<NvApiDisableDirectModeFunction>(NVAPI_ID_DISABLE_DIRECT_MODE, SLOT_DISABLE_DIRECT_MODE,
                                                     vendorId, reserved);
}

int NvApiEnumerateDirectModeDisplays(uint32_t vendorId, uint32_t* count,
                                     DirectModeDisplayDescriptor* displays, uint32_t which) {
    return CallNvApi<NvApiEnumerateDirectModeDisplaysFunction>(NVAPI_ID_ENUMERATE_DIRECT_MODE_DISPLAYS,
                                                               SLOT_ENUMERATE_DIRECT_MODE_DISPLAYS, vendorId,
                                                               count, displays, which);
}

int NvApiGetVsyncEvent(DirectModeDisplayDescriptor* display, HANDLE* event) {
    return CallNvApi<NvApiGetVsyncEventFunction>(NVAPI_ID_GET_VSYNC_EVENT, SLOT_GET_VSYNC_EVENT, display,
                                                 event);
}

int NvApiGetVsyncHandle(DirectModeDisplayDescriptor* display, HANDLE* handle) {
    return CallNvApi<NvApiGetVsyncHandleFunction>(NVAPI_ID_GET_VSYNC_HANDLE, SLOT_GET_VSYNC_HANDLE, display,
                                                  handle);
}

int NvApiGetAdapterOfGpu(NvApiPhysicalGpu gpu, IDXGIAdapter** adapter) {
    return CallNvApi<NvApiGetAdapterOfGpuFunction>(NVAPI_ID_GET_ADAPTER_OF_GPU, SLOT_GET_ADAPTER_OF_GPU, gpu,
                                                   adapter);
}

int NvApiSetHighPriorityHint(uint8_t on) {
    return CallNvApi<NvApiSetHighPriorityHintFunction>(NVAPI_ID_SET_HIGH_PRIORITY_HINT,
                                                       SLOT_SET_HIGH_PRIORITY_HINT, on);
}

int NvApiAcquireDirectModeDisplay(uint32_t vendorId, ID3D11Device* device,
                                  DirectModeDisplayDescriptor* display) {
    // A status of NVAPI_STATUS_HDCP_DISABLED comes back as it stands; the caller decides whether
    // to count it as success.
    return CallNvApi<NvApiAcquireDirectModeDisplayFunction>(
        NVAPI_ID_ACQUIRE_DIRECT_MODE_DISPLAY, SLOT_ACQUIRE_DIRECT_MODE_DISPLAY, vendorId, device, display);
}

int NvApiReleaseDirectModeDisplay(uint32_t vendorId, DirectModeDisplayDescriptor* display) {
    return CallNvApi<NvApiReleaseDirectModeDisplayFunction>(
        NVAPI_ID_RELEASE_DIRECT_MODE_DISPLAY, SLOT_RELEASE_DIRECT_MODE_DISPLAY, vendorId, display);
}

int NvApiCreateDirectModeSurface(DirectModeDisplayDescriptor* display, DirectModeDisplayMode* mode,
                                 uint32_t* surfaceId, HANDLE* sharedHandle) {
    return CallNvApi<NvApiCreateDirectModeSurfaceFunction>(NVAPI_ID_CREATE_DIRECT_MODE_SURFACE,
                                                           SLOT_CREATE_DIRECT_MODE_SURFACE, display, mode,
                                                           surfaceId, sharedHandle);
}

int NvApiPresentDirectModeSurface(DirectModeDisplayDescriptor* display, uint32_t surfaceId, uint32_t vsync,
                                  ID3D11Device* device) {
    // The device and vsync value go to the library unchanged.
    return CallNvApi<NvApiPresentDirectModeSurfaceFunction>(NVAPI_ID_PRESENT_DIRECT_MODE_SURFACE,
                                                            SLOT_PRESENT_DIRECT_MODE_SURFACE, display,
                                                            surfaceId, vsync, device);
}

int NvApiSetDirectModeDisplayMode(DirectModeDisplayDescriptor* display, DirectModeDisplayMode* mode) {
    return CallNvApi<NvApiSetDirectModeDisplayModeFunction>(NVAPI_ID_SET_DIRECT_MODE_DISPLAY_MODE,
                                                            SLOT_SET_DIRECT_MODE_DISPLAY_MODE, display, mode);
}

int NvApiGetDirectModeDisplayModes(DirectModeDisplayDescriptor* display, uint32_t* count,
                                   DirectModeDisplayMode* modes, uint32_t which) {
    return CallNvApi<NvApiGetDirectModeDisplayModesFunction>(NVAPI_ID_GET_DIRECT_MODE_DISPLAY_MODES,
                                                             SLOT_GET_DIRECT_MODE_DISPLAY_MODES, display,
                                                             count, modes, which);
}

int NvApiGetGpuOfDisplay(uint32_t displayId, NvApiPhysicalGpu* gpu) {
    // The display is given by its id alone, not by a descriptor.
    return CallNvApi<NvApiGetGpuOfDisplayFunction>(NVAPI_ID_GET_GPU_OF_DISPLAY, SLOT_GET_GPU_OF_DISPLAY,
                                                   displayId, gpu);
}

} // namespace Kest
