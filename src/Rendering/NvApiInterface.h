// What the direct-mode backend exchanges with the NVIDIA interface library ("nvapi64.dll"): its records, the
// ids of the functions it is asked for, and their types. The library resolves a function by its 32-bit id
// through its one export, "nvapi_QueryInterface"; every function returns a 32-bit status, 0 on success.
#pragma once

#include <cstdint>

#include <windows.h>

struct IDXGIAdapter;
struct ID3D11Device;

namespace Kest {

// Identifies one direct-mode display; the library fills it and takes it back whole.
struct DirectModeDisplayDescriptor {
    uint32_t displayId;
    uint8_t libraryData[12];
};
static_assert(sizeof(DirectModeDisplayDescriptor) == 16, "the library's layout");

// The version every mode record carries in and out.
constexpr uint32_t kDirectModeDisplayModeVersion = 0x10020;

// One display mode.
struct DirectModeDisplayMode {
    uint32_t version;
    uint32_t width;
    uint32_t height;
    uint8_t libraryData1[8];
    uint32_t colorFormat; // 21, 22 and 32 are known to the backend
    uint8_t libraryData2[8];
};
static_assert(sizeof(DirectModeDisplayMode) == 32, "the library's layout");

// The GPU driving a display: opaque to the caller.
typedef void* NvApiPhysicalGpu;

// Interface ids.
enum NvApiInterfaceId : uint32_t {
    NVAPI_ID_INITIALIZE = 0x0150E828,
    NVAPI_ID_BEFORE_CALL_HOOK = 0x33C7358C,
    NVAPI_ID_AFTER_CALL_HOOK = 0x593E8644,
    NVAPI_ID_ENABLE_DIRECT_MODE = 0x1AC2B1E7,
    NVAPI_ID_DISABLE_DIRECT_MODE = 0x7951E57C,
    NVAPI_ID_ENUMERATE_DIRECT_MODE_DISPLAYS = 0x602F60D8,
    NVAPI_ID_GET_VSYNC_EVENT = 0xF64D320F,
    NVAPI_ID_GET_VSYNC_HANDLE = 0xA3F1F373,
    NVAPI_ID_GET_ADAPTER_OF_GPU = 0xB7FBDBFA,
    NVAPI_ID_SET_HIGH_PRIORITY_HINT = 0x9EEAD6E5,
    NVAPI_ID_ACQUIRE_DIRECT_MODE_DISPLAY = 0xC4E4EFDA,
    NVAPI_ID_RELEASE_DIRECT_MODE_DISPLAY = 0x2523CAB6,
    NVAPI_ID_CREATE_DIRECT_MODE_SURFACE = 0x86BDB518,
    NVAPI_ID_PRESENT_DIRECT_MODE_SURFACE = 0x8C84A92A,
    NVAPI_ID_SET_DIRECT_MODE_DISPLAY_MODE = 0x56DF9D51,
    NVAPI_ID_GET_DIRECT_MODE_DISPLAY_MODES = 0x79C3FE22,
    NVAPI_ID_GET_GPU_OF_DISPLAY = 0x9EA74659,
};

// Statuses of the loader, and the one library status the backend gives a meaning.
constexpr int32_t NVAPI_STATUS_OK = 0;
constexpr int32_t NVAPI_STATUS_NO_QUERY_INTERFACE = -1; // no query export, or no initialise function
constexpr int32_t NVAPI_STATUS_LIBRARY_NOT_FOUND = -2;
constexpr int32_t NVAPI_STATUS_NO_FUNCTION = -3;
constexpr int32_t NVAPI_STATUS_HDCP_DISABLED = -208; // from the acquisition: it succeeded all the same

// Which displays an enumeration lists, and which modes a mode query gives.
constexpr uint32_t NVAPI_DISPLAYS_CAPABLE = 0;
constexpr uint32_t NVAPI_DISPLAYS_ENABLED = 1;
constexpr uint32_t NVAPI_MODES_ALL = 0;
constexpr uint32_t NVAPI_MODES_CURRENT = 1;

// The library's export and the functions it gives.
extern "C" {
typedef void* (*NvApiQueryInterfaceFunction)(uint32_t id);
typedef int32_t (*NvApiInitializeFunction)();
typedef void (*NvApiBeforeCallHook)(uint32_t id, void** cookie);
typedef void (*NvApiAfterCallHook)(uint32_t id, void* cookie, int32_t status);

typedef int32_t (*NvApiEnableDirectModeFunction)(uint32_t vendorId, uint32_t reserved);
typedef int32_t (*NvApiDisableDirectModeFunction)(uint32_t vendorId, uint32_t reserved);
typedef int32_t (*NvApiEnumerateDirectModeDisplaysFunction)(uint32_t vendorId, uint32_t* count,
                                                            DirectModeDisplayDescriptor* displays,
                                                            uint32_t which);
typedef int32_t (*NvApiGetVsyncEventFunction)(DirectModeDisplayDescriptor* display, HANDLE* event);
typedef int32_t (*NvApiGetVsyncHandleFunction)(DirectModeDisplayDescriptor* display, HANDLE* handle);
typedef int32_t (*NvApiGetAdapterOfGpuFunction)(NvApiPhysicalGpu gpu, IDXGIAdapter** adapter);
typedef int32_t (*NvApiSetHighPriorityHintFunction)(uint8_t on);
typedef int32_t (*NvApiAcquireDirectModeDisplayFunction)(uint32_t vendorId, ID3D11Device* device,
                                                         DirectModeDisplayDescriptor* display);
typedef int32_t (*NvApiReleaseDirectModeDisplayFunction)(uint32_t vendorId,
                                                         DirectModeDisplayDescriptor* display);
typedef int32_t (*NvApiCreateDirectModeSurfaceFunction)(DirectModeDisplayDescriptor* display,
                                                        DirectModeDisplayMode* mode, uint32_t* surfaceId,
                                                        HANDLE* sharedHandle);
typedef int32_t (*NvApiPresentDirectModeSurfaceFunction)(DirectModeDisplayDescriptor* display,
                                                         uint32_t surfaceId, uint32_t vsync,
                                                         ID3D11Device* device);
typedef int32_t (*NvApiSetDirectModeDisplayModeFunction)(DirectModeDisplayDescriptor* display,
                                                         DirectModeDisplayMode* mode);
typedef int32_t (*NvApiGetDirectModeDisplayModesFunction)(DirectModeDisplayDescriptor* display,
                                                          uint32_t* count, DirectModeDisplayMode* modes,
                                                          uint32_t which);
typedef int32_t (*NvApiGetGpuOfDisplayFunction)(uint32_t displayId, NvApiPhysicalGpu* gpu);
}

} // namespace Kest
