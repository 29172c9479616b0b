// The NVIDIA backend's device, display acquisition, display surfaces and their release.
#include "Backend_D3D_Nvidia.h"
#include "NvApiLoader.h"
#include "ReleaseAndClear.h"

#include "../RuntimeCommon/Log.h"

#include <cstdio>
#include <vector>

namespace Kest {

namespace {

// Every mode record handed to NvApiGetDirectModeDisplayModes starts from this: all fields zero
// except the version.
DirectModeDisplayMode EmptyMode() {
    DirectModeDisplayMode mode{};
    mode.version = kDirectModeDisplayModeVersion;
    return mode;
}

// Maps the mode's color format code to the DXGI format the render-target views are made with; any
// code other than the three listed gives DXGI_FORMAT_UNKNOWN.
DXGI_FORMAT SurfaceFormatOf(uint32_t colorFormat) {
    switch (colorFormat) {
    case 21:
        return DXGI_FORMAT_B8G8R8A8_UNORM;
    case 22:
        return DXGI_FORMAT_B8G8R8X8_UNORM;
    case 32:
        return DXGI_FORMAT_R8G8B8A8_UNORM;
    default:
        return DXGI_FORMAT_UNKNOWN;
    }
}

// Eight upper-case hex digits after 0x, e.g. E_FAIL gives "0x80004005"; those 10 characters and
// the terminator fit in 16.
std::string Hex(HRESULT result) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(result));
    return text;
}

} // namespace

// Runs in a fixed order: count the display's modes, fetch them, take the first, find its GPU and
// adapter, create the device under the high priority hint, acquire the display, then get the vsync
// event and handle. Each step that fails returns its own code at once, and what was already
// obtained (such as the adapter) stays set for DestroyDirect3D to release. displayDescriptor and
// vendorId must already name the chosen display.
int Backend_D3D_Nvidia::InitializeDevice() {
    uint32_t count = 0;
    // A null array asks only for the number of modes.
    int status = NvApiGetDirectModeDisplayModes(&displayDescriptor, &count, nullptr, NVAPI_MODES_ALL);
    if (status != NVAPI_STATUS_OK) {
        LogMessage(LogLevel::Warning, "Error getting direct display mode count: ") << status;
        return DISPLAY_ACQUIRE_FAILED;
    }
    if (count == 0) {
        LogMessage(LogLevel::Warning, "No direct mode display modes found on device");
        return NO_DISPLAY_MODES;
    }
    // count goes in as the room in the array and comes back as the number of records filled.
    std::vector<DirectModeDisplayMode> modes(count, EmptyMode());
    count = static_cast<uint32_t>(modes.size());
    status = NvApiGetDirectModeDisplayModes(&displayDescriptor, &count, modes.data(), NVAPI_MODES_ALL);
    if (status != NVAPI_STATUS_OK) {
        return DISPLAY_ACQUIRE_FAILED;
    }
    // The second call can still report zero modes, so this is checked again.
    if (count == 0) {
        LogMessage(LogLevel::Warning, "No modes found the second time, but were found the first.");
        return DISPLAY_ACQUIRE_FAILED;
    }
    // Only the first reported mode is used, and its color format fixes the format of both surface
    // views.
    displayMode = modes[0];
    surfaceFormat = SurfaceFormatOf(displayMode.colorFormat);

    NvApiPhysicalGpu gpu = nullptr;
    status = NvApiGetGpuOfDisplay(displayDescriptor.displayId, &gpu);
    if (status != NVAPI_STATUS_OK) {
        LogMessage(LogLevel::Error, "Error getting GPU from display: ") << status;
        return DISPLAY_ACQUIRE_FAILED;
    }
    status = NvApiGetAdapterOfGpu(gpu, &adapter);
    if (status != NVAPI_STATUS_OK) {
        LogMessage(LogLevel::Error, "Error getting IDXGIAdapter from physical GPU: ") << status;
        return DISPLAY_ACQUIRE_FAILED;
    }
    // The hint is on only for the device creation below.
    if (NvApiSetHighPriorityHint(1) != NVAPI_STATUS_OK) {
        LogMessage(LogLevel::Error, "Unable to set Nvidia high priority hint.");
        return SURFACE_CREATION_FAILED;
    }
    // With an explicit adapter, Direct3D requires D3D_DRIVER_TYPE_UNKNOWN; no flags are passed and
    // the default feature levels are used.
    const HRESULT created = D3D11CreateDevice(adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, nullptr, 0,
                                              D3D11_SDK_VERSION, &device, nullptr, &context);
    // The hint goes off whether or not the device was made.
    if (NvApiSetHighPriorityHint(0) != NVAPI_STATUS_OK) {
        LogMessage(LogLevel::Error, "Unable to unset Nvidia high priority hint.");
        return SURFACE_CREATION_FAILED;
    }
    // Checked only after the hint is unset, so a failed creation does not leave the hint on.
    if (FAILED(created) || !device || !context) {
        LogMessage(LogLevel::Error, "Unable to create D3D11 device: ") << Hex(created);
        return BACKEND_FAILED;
    }
    // Acquiring needs the new device; the HDCP-disabled status is only logged and counts as
    // success.
    status = NvApiAcquireDirectModeDisplay(vendorId, device, &displayDescriptor);
    if (status == NVAPI_STATUS_HDCP_DISABLED) {
        LogMessage(LogLevel::Debug,
                   "Nvidia detected HDCP is disabled; this can cause issues if other adapters are present.");
    } else if (status != NVAPI_STATUS_OK) {
        LogMessage(LogLevel::Error, "Error acquiring direct mode display: ") << status;
        return DISPLAY_ACQUIRE_FAILED;
    }
    status = NvApiGetVsyncEvent(&displayDescriptor, &vsyncEvent);
    if (status != NVAPI_STATUS_OK) {
        // Without the event the vsync thread still calls back, about every 106 ms.
        LogMessage(LogLevel::Warning, "Unable to obtain Nvidia vsync event: ") << status;
    }
    // EndFrame waits on this handle each frame, so without it initialisation fails.
    if (NvApiGetVsyncHandle(&displayDescriptor, &vsyncHandle) != NVAPI_STATUS_OK) {
        LogMessage(LogLevel::Error, "Unable to obtain Nvidia vsync handle.");
        return VSYNC_HANDLE_FAILED;
    }
    return BACKEND_OK;
}

// Needs a successful InitializeDevice. It creates two surfaces, sets the mode, reads the size
// actually in effect, then opens each surface's shared handle as a texture and makes its
// render-target view.
int Backend_D3D_Nvidia::InitializeBackBuffer() {
    HANDLE sharedHandles[2] = {nullptr, nullptr};
    for (int i = 0; i < 2; ++i) {
        // surfaces[i] keeps the id that Present hands back; the shared handle is only used below
        // to open the texture.
        if (NvApiCreateDirectModeSurface(&displayDescriptor, &displayMode, &surfaces[i], &sharedHandles[i]) !=
            NVAPI_STATUS_OK) {
            LogMessage(LogLevel::Error, "Unable to create Nvidia direct mode surface ") << i << ".";
            return SURFACE_CREATION_FAILED;
        }
    }
    // The mode is set only after both surfaces exist.
    if (NvApiSetDirectModeDisplayMode(&displayDescriptor, &displayMode) != NVAPI_STATUS_OK) {
        LogMessage(LogLevel::Error, "Unable to set direct mode display to the mode reported earlier.");
        return DISPLAY_MODE_FAILED;
    }
    // Room for the four records the count offers; the library fills the first.
    DirectModeDisplayMode current[4] = {EmptyMode(), EmptyMode(), EmptyMode(), EmptyMode()};
    uint32_t count = 4;
    if (NvApiGetDirectModeDisplayModes(&displayDescriptor, &count, current, NVAPI_MODES_CURRENT) !=
        NVAPI_STATUS_OK) {
        LogMessage(LogLevel::Error, "Could not get mode info from obtained display");
        return DISPLAY_MODE_FAILED;
    }
    // width and height come from the current mode read back from the display, not from
    // displayMode.
    width = static_cast<int32_t>(current[0].width);
    height = static_cast<int32_t>(current[0].height);

    for (int i = 0; i < 2; ++i) {
        ID3D11Texture2D* texture = nullptr;
        if (FAILED(device->OpenSharedResource(sharedHandles[i], IID_ID3D11Texture2D,
                                              reinterpret_cast<void**>(&texture))) ||
            !texture) {
            LogMessage(LogLevel::Error, "Unable to open shared texture from Nvidia shared surface handle ")
                << i << ".";
            return SHARED_SURFACE_OPEN_FAILED;
        }
        D3D11_RENDER_TARGET_VIEW_DESC viewDesc{};
        viewDesc.Format = surfaceFormat;
        viewDesc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
        viewDesc.Texture2D.MipSlice = 0;
        const HRESULT result = device->CreateRenderTargetView(texture, &viewDesc, &surfaceViews[i]);
        // Released before the result is checked, so the texture's reference is dropped on failure
        // too.
        texture->Release(); // the view holds it
        if (FAILED(result)) {
            LogMessage(LogLevel::Error, "Unable to convert texture into rendertarget view ") << i << ".";
            return RENDER_TARGET_VIEW_FAILED;
        }
    }
    // Presenting starts at surface 0; EndFrame switches between 0 and 1.
    surfaceIndex = 0;
    return BACKEND_OK;
}

int Backend_D3D_Nvidia::DestroyDirect3D() {
    // The vsync thread is stopped first, so it is no longer running while the device objects are
    // torn down.
    StopVsyncThread();
    ReleaseAndClear(surfaceViews[0]);
    ReleaseAndClear(surfaceViews[1]);
    // A failure here is only logged; teardown carries on.
    if (Backend_D3D::DestroyDirect3D() != BACKEND_OK) {
        LogMessage(LogLevel::Error, "Destroying the base D3D data failed.");
    }
    ReleaseAndClear(adapter);
    // The display is released last, after every Direct3D object; only a failure here gives
    // BACKEND_FAILED.
    const int status = NvApiReleaseDirectModeDisplay(vendorId, &displayDescriptor);
    if (status != NVAPI_STATUS_OK) {
        LogMessage(LogLevel::Error, "Error releasing direct mode display: ") << status;
        return BACKEND_FAILED;
    }
    return BACKEND_OK;
}

} // namespace Kest
