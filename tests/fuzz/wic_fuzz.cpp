// Feeds arbitrary bytes to the WIC loader, from memory, through every decoder of the imaging component. COM
// and the device are made once for the whole run; frames above 2^16 pixels are refused from their header, so
// that inputs stay quick to decode.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <d3d11.h>
#include <windows.h>

#include "WICTextureLoader.h"
#include "fuzz_device.h"

namespace {

bool Prepare() {
    setenv("KEST_SIM_WIC_MAX_PIXELS", "65536", 1);
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
        std::abort();
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool prepared = Prepare();
    (void)prepared;
    ID3D11Device* device = FuzzDevice();
    ID3D11Resource* texture = nullptr;
    ID3D11ShaderResourceView* view = nullptr;
    const HRESULT hr = Toolkit::CreateWICTextureFromMemory(device, data, size, &texture, &view);
    ReleaseLoaded(hr, texture, view);
    return 0;
}
