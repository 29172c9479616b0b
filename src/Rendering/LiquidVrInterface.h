// What the AMD direct-mode backend exchanges with the LiquidVR library ("amdlvr64.dll"): its two entry
// points, the interfaces they lead to, in the order of their virtual tables, and the records passed through
// them. Every status is a 32-bit integer, 0 on success. Every object but the two factories is reference
// counted through IUnknown. Names are zero-terminated WCHAR strings of UTF-16 units.
#pragma once

#include <cstdint>

#include <windows.h>
#include <unknwn.h>

struct ID3D11Device;

namespace Kest {

// The version both entry points are called with.
constexpr uint64_t kLiquidVrVersion = 0x0001000000050000ull;

// The value given with the vsync event at every SetVsyncEvent.
constexpr uint32_t kAmdVsyncEventTimeout = 7000;

// The lists EnumerateDisplays gives, searched in this order.
constexpr uint32_t kAmdDisplayListKinds[] = {2, 1, 0};

// A display's mode; the library fills all of it.
struct AmdDisplayMode {
    uint32_t width;
    uint32_t height;
    uint8_t libraryData[80];
};
static_assert(sizeof(AmdDisplayMode) == 88, "the library's layout");

// What CreateSurface makes: a DXGI format, then four values passed as they stand.
struct AmdSurfaceDescription {
    uint32_t format;
    uint32_t options[4];
};
static_assert(sizeof(AmdSurfaceDescription) == 20, "the library's layout");

// {48E5248F-AB73-42A2-84B1-4CCC78C85319}
inline constexpr GUID IID_ALVRDisplayNotification = {
    0x48E5248F, 0xAB73, 0x42A2, {0x84, 0xB1, 0x4C, 0xCC, 0x78, 0xC8, 0x53, 0x19}};

// Told by the display manager when displays come, go or switch direct mode.
struct ALVRDisplayNotification : IUnknown {
    virtual int32_t OnTopologyChanged(void* reserved) = 0;
};

struct AmdFence : IUnknown {
    // Returns when the fence is signalled (0) or the time is up (a status of its own).
    virtual int32_t Wait(uint32_t milliseconds) = 0;
};

struct AmdDevice : IUnknown {
    virtual int32_t CreateFence(AmdFence** fence) = 0;
    // The fence is signalled once the work submitted before it is done.
    virtual int32_t SubmitFence(uint32_t reserved, AmdFence* fence) = 0;
};

struct AmdDisplaySurface : IUnknown {
    // A Direct3D 11 resource of the surface, with a reference for the caller.
    virtual int32_t GetD3D11Resource(uint32_t kind, IUnknown** resource) = 0;
};

struct AmdDisplay : IUnknown {
    virtual int32_t OpenDevice(AmdDevice* device, uint32_t* flags) = 0;
    virtual void CloseDevice() = 0;
    virtual int32_t GetDisplayMode(AmdDisplayMode* mode) = 0;
    virtual int32_t CreateSurface(const AmdSurfaceDescription* description, AmdDisplaySurface** surface) = 0;
    virtual void PrepareForClose(uint32_t reserved) = 0;
    // Shows the surface at the next vertical blank; the fence is signalled when it shows.
    virtual int32_t Present(AmdDisplaySurface* surface, uint32_t reserved, AmdFence* presentFence) = 0;
    // Arms `event` (null disarms): the next vertical blank sets it once.
    virtual int32_t SetVsyncEvent(HANDLE event, uint32_t timeout, uint32_t reserved) = 0;
};

struct AmdDisplayInfo : IUnknown {
    virtual uintptr_t GetId() = 0;
    // Owned by the entry.
    virtual const WCHAR* GetName() = 0;
    virtual int32_t IsDirectModeEnabled() = 0;
    virtual uint16_t GetDisplayCode1() = 0;
    virtual uint16_t GetDisplayCode2() = 0;
};

struct AmdDisplayList : IUnknown {
    // The next entry with a reference for the caller, or null at the end.
    virtual void Next(AmdDisplayInfo** entry) = 0;
};

struct AmdDisplayManager : IUnknown {
    virtual int32_t RegisterNotification(ALVRDisplayNotification* listener) = 0;
    virtual int32_t EnumerateDisplays(uint32_t kind, AmdDisplayList** list) = 0;
    virtual int32_t OpenDisplay(uintptr_t id, AmdDisplay** display) = 0;
    virtual int32_t EnableDirectMode(uint16_t code1, uint16_t code2, uint16_t code2Again) = 0;
    virtual int32_t DisableDirectMode(uint16_t code1, uint16_t code2, uint16_t code2Again) = 0;
};

// From "ALVRDisplayInit"; not reference counted.
struct AmdDisplayFactory {
    virtual int32_t CreateDisplayManager(uint32_t reserved, AmdDisplayManager** manager) = 0;

protected:
    ~AmdDisplayFactory() = default;
};

// From "ALVRInit"; not reference counted.
struct AmdFactory {
    // A slot the system never calls.
    virtual int32_t Reserved() = 0;
    virtual int32_t CreateDevice(ID3D11Device* device, uint32_t reserved, AmdDevice** amdDevice) = 0;

protected:
    ~AmdFactory() = default;
};

extern "C" {
typedef int32_t (*ALVRInitFunction)(uint64_t version, void** factory);
typedef int32_t (*ALVRDisplayInitFunction)(uint64_t version, void** displayFactory);
}

} // namespace Kest
