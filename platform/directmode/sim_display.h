// The machinery a simulated direct-mode display shares between vendors: what happens from the moment a device
// acquires the display until it gives it back.
//
// - Surfaces are textures of the display's device, made with D3D11_RESOURCE_MISC_SHARED so the caller opens
//   them by their shared handle.
// - A present reads the surface back at once, on the caller's thread, through the device's immediate context
//   (the caller serialises that context, as it does for its own use). With vsync the image waits for the next
//   vertical blank; without it shows at once.
// - The vsync event (auto-reset) is set at each vertical blank. The vsync handle (manual-reset, set at first)
//   is reset by a present with vsync and set again by the vertical blank that shows that image, or at once by
//   a present without vsync.
// - Vertical blanks come from a clock thread of the given rate, or, at rate 0, only from Tick.
// - The shown image goes into a window of the display's own, titled "<name> (direct mode)". When the X server
//   goes, the display is gone with its window: the clock stops and the loss listener hears of it once.
//
// Threads: every method may be called from any thread; one lock guards the state. The clock thread never uses
// the immediate context.
#pragma once

#include <d3d11.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim_trace.h"
#include "sim_window.h"

namespace kest::sim {

class SimDisplay {
public:
    // `label` names the display in trace lines.
    SimDisplay(std::string name, std::string label, SimTrace& trace);
    ~SimDisplay();
    SimDisplay(const SimDisplay&) = delete;
    SimDisplay& operator=(const SimDisplay&) = delete;

    const std::string& Name() const { return name_; }
    bool IsAcquired();
    ID3D11Device* Device();

    // Takes the display for `device` (a reference is kept) with an image of the given size; starts the clock
    // at `vblankHz` (0: no clock) and opens the window. False when the events cannot be made.
    bool Acquire(ID3D11Device* device, uint32_t width, uint32_t height, uint32_t vblankHz);
    // Stops the clock, closes the window and lets go of the surfaces, the events and the device.
    void Release();
    // Stops the clock and closes the window only: at process exit, when Direct3D objects must not be touched.
    void Halt();

    // A new surface of the display's size; its id (from 1) and shared handle. Failure: the HRESULT.
    HRESULT CreateSurface(DXGI_FORMAT format, uint32_t& id, HANDLE& sharedHandle);
    bool HasSurface(uint32_t id);
    // Reads surface `id` back and shows it at the next vertical blank (vsync) or now. Failure: the HRESULT.
    HRESULT Present(uint32_t id, bool vsync);
    // A vertical blank: the waiting image shows, the vsync event and (when it showed) the vsync handle are
    // set.
    void Tick();

    // Called at each vertical blank right after the display's own events are set, under the display's lock:
    // it must not call the display.
    void SetVblankListener(std::function<void()> listener);

    // Called once, on the clock thread, when the display is lost; outside the display's lock.
    void SetLossListener(std::function<void()> listener);

    HANDLE VsyncEvent();
    HANDLE VsyncHandle();
    // The image shown now (R8G8B8A8); empty before the first.
    std::vector<uint8_t> ShownImage(uint32_t& width, uint32_t& height);

private:
    struct Surface {
        ID3D11Texture2D* texture = nullptr;
        ID3D11Texture2D* staging = nullptr;
        DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
    };

    // Traces the shown image and puts it into the window.
    void ShowLocked(uint32_t id);
    void ClockMain(uint32_t vblankHz);
    void StopClock();

    const std::string name_;
    const std::string label_;
    SimTrace& trace_;
    SimWindow window_;

    std::mutex mutex_;
    ID3D11Device* device_ = nullptr;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    HANDLE vsyncEvent_ = nullptr;
    HANDLE vsyncHandle_ = nullptr;
    std::vector<Surface> surfaces_;
    bool pending_ = false;
    uint32_t pendingId_ = 0;
    // Three image buffers that change places, so that frames do not allocate.
    std::vector<uint8_t> readBack_;
    std::vector<uint8_t> pendingImage_;
    std::vector<uint8_t> shownImage_;
    std::function<void()> vblankListener_;
    std::function<void()> lossListener_;

    std::mutex clockMutex_;
    std::condition_variable clockStop_;
    bool clockRunning_ = false;
    std::thread clock_;
};

} // namespace kest::sim
