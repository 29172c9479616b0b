// The DXGI output that holds a swap chain's window: a simulated display whose vertical blanks lie on the grid
// the swap chain paces its presents to, so that a caller can present without waiting and wait for the blank
// that shows the frame with nothing else held.
#pragma once

#include "dxgi.h"
#include "kest_platform/com_object.h"
#include "kest_platform/display_outputs.h"

namespace kest::d3d11 {

class Output final : public IDXGIOutput, private platform::SelfOwned<Output> {
public:
    // `refreshHz` is the rate already settled (KEST_SIM_REFRESH_HZ applied); 0: no vertical blanks to wait
    // for.
    Output(const platform::DisplayOutput& display, double refreshHz);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        return platform::QueryInterfaceAs<IDXGIOutput>(this, riid, {IID_IDXGIObject, IID_IDXGIOutput},
                                                       object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return AddRefSelf(); }
    ULONG STDMETHODCALLTYPE Release() override { return ReleaseSelf(); }
    HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** parent) override;
    HRESULT STDMETHODCALLTYPE GetDesc(DXGI_OUTPUT_DESC* desc) override;
    // Any thread, no lock: it reads nothing that changes.
    HRESULT STDMETHODCALLTYPE WaitForVBlank() override;

private:
    friend class platform::SelfOwned<Output>;
    ~Output() = default;

    const platform::DisplayOutput display_;
    const double hz_;
};

} // namespace kest::d3d11
