/*
 * Answers DXGI output queries from a fixed display description and refresh rate. GetDesc reports
 * the display's name and desktop rectangle, and WaitForVBlank sleeps to the next blank on the same
 * NextRefreshAfter grid the present pacer uses.
 */
#include "output.h"

#include "present_pacing.h"
#include "turn_log.h"

#include <algorithm>
#include <iterator>
#include <thread>

namespace kest::d3d11 {

Output::Output(const platform::DisplayOutput& display, double refreshHz)
    : display_(display), hz_(refreshHz) {}

HRESULT Output::GetParent(REFIID, void** parent) {
    if (parent == nullptr) {
        return E_POINTER;
    }
    *parent = nullptr;
    return E_NOINTERFACE;
}

HRESULT Output::GetDesc(DXGI_OUTPUT_DESC* desc) {
    if (desc == nullptr) {
        return E_INVALIDARG;
    }
    *desc = DXGI_OUTPUT_DESC{};
    // One character is kept free for the terminator that the zeroed desc already holds, so a name
    // longer than DeviceName is cut short.
    const size_t length = std::min(display_.name.size(), std::size(desc->DeviceName) - 1);
    std::copy_n(display_.name.begin(), length, desc->DeviceName);
    desc->DesktopCoordinates = {display_.x, display_.y, display_.x + static_cast<LONG>(display_.width),
                                display_.y + static_cast<LONG>(display_.height)};
    desc->AttachedToDesktop = display_.Active() ? TRUE : FALSE;
    desc->Rotation = DXGI_MODE_ROTATION_IDENTITY;
    return S_OK;
}

HRESULT Output::WaitForVBlank() {
    // A rate of 0 has no grid, so the call returns at once.
    if (hz_ > 0.0) {
        std::this_thread::sleep_until(NextRefreshAfter(hz_, RefreshClock::now()));
    }
    // The wait is the display's, not the presenting thread's work.
    TurnLogResumed();
    return S_OK;
}

} // namespace kest::d3d11
