// The process-wide loader of the NVIDIA interface library: loads "nvapi64.dll" from the system folder only,
// initialises it once, and offers one entry per function the direct-mode backend uses. Each entry loads the
// library when needed, resolves its function by interface id on first use, keeps it, and calls it between the
// library's tracing hooks.
//
// Every entry returns the called function's status, or NVAPI_STATUS_LIBRARY_NOT_FOUND (-2) when the library
// cannot be loaded, NVAPI_STATUS_NO_QUERY_INTERFACE (-1) when it has no query or initialise function,
// NVAPI_STATUS_NO_FUNCTION (-3) when it gives no function for the entry's id (asked again at the next call),
// or the initialise function's own non-zero status. A failed load leaves nothing behind; the next call tries
// again.
//
// Threads: NvApiInitialize is serialised by a process-wide critical section. The entries take no lock: the
// first call is NvApiInitialize on the main thread, and the entries are then called from one thread at a
// time.
#pragma once

#include "NvApiInterface.h"

#include <cstdint>

#include <windows.h>

namespace Kest {

// One Win32 critical section, made at construction and deleted at destruction.
class CSingletonCriticalSection {
public:
    CSingletonCriticalSection();
    virtual ~CSingletonCriticalSection();
    CSingletonCriticalSection(const CSingletonCriticalSection&) = delete;
    CSingletonCriticalSection& operator=(const CSingletonCriticalSection&) = delete;

    void Enter();
    void Leave();

private:
    CRITICAL_SECTION section;
};

// Loads and initialises the library unless it is loaded already: 0 when it is loaded, else the load's status.
int NvApiInitialize();

// Loads a library by bare file name from the system folder only. A name with a folder is refused with null
// and the last error ERROR_BAD_ARGUMENTS. The search-path flags are dropped from `flags`.
HMODULE LoadSystemLibrary(LPCWSTR fileName, uint32_t flags);

// The system folder, a separator and the file name, in a zero-filled block the caller frees with LocalFree;
// null when the folder cannot be told or the block cannot be made.
LPWSTR BuildSystemDirectoryPath(LPCWSTR fileName);

// In a freshly loaded module: resolves the query function, runs the initialise function and looks up the
// tracing hooks. 0, or the status that makes the module unusable.
int ResolveNvApiQueryInterface(HMODULE module);

int NvApiEnableDirectMode(uint32_t vendorId, uint32_t reserved);
int NvApiDisableDirectMode(uint32_t vendorId, uint32_t reserved);
int NvApiEnumerateDirectModeDisplays(uint32_t vendorId, uint32_t* count,
                                     DirectModeDisplayDescriptor* displays, uint32_t which);
int NvApiGetVsyncEvent(DirectModeDisplayDescriptor* display, HANDLE* event);
int NvApiGetVsyncHandle(DirectModeDisplayDescriptor* display, HANDLE* handle);
int NvApiGetAdapterOfGpu(NvApiPhysicalGpu gpu, IDXGIAdapter** adapter);
int NvApiSetHighPriorityHint(uint8_t on);
int NvApiAcquireDirectModeDisplay(uint32_t vendorId, ID3D11Device* device,
                                  DirectModeDisplayDescriptor* display);
int NvApiReleaseDirectModeDisplay(uint32_t vendorId, DirectModeDisplayDescriptor* display);
int NvApiCreateDirectModeSurface(DirectModeDisplayDescriptor* display, DirectModeDisplayMode* mode,
                                 uint32_t* surfaceId, HANDLE* sharedHandle);
int NvApiPresentDirectModeSurface(DirectModeDisplayDescriptor* display, uint32_t surfaceId, uint32_t vsync,
                                  ID3D11Device* device);
int NvApiSetDirectModeDisplayMode(DirectModeDisplayDescriptor* display, DirectModeDisplayMode* mode);
int NvApiGetDirectModeDisplayModes(DirectModeDisplayDescriptor* display, uint32_t* count,
                                   DirectModeDisplayMode* modes, uint32_t which);
int NvApiGetGpuOfDisplay(uint32_t displayId, NvApiPhysicalGpu* gpu);

} // namespace Kest
