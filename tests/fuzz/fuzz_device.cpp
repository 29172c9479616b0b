/*
 * Keeps one hardware device for the process and checks what a loader gave back.
 */
#include "fuzz_device.h"

#include <cstdio>
#include <cstdlib>

ID3D11Device* FuzzDevice() {
    // The lambda runs once, even under concurrent first calls, and the device is never released.
    static ID3D11Device* const device = [] {
        ID3D11Device* made = nullptr;
        if (FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                     D3D11_SDK_VERSION, &made, nullptr, nullptr))) {
            std::fputs("fuzz: no Direct3D 11 device\n", stderr);
            std::abort();
        }
        return made;
    }();
    return device;
}

void ReleaseLoaded(HRESULT hr, ID3D11Resource* texture, ID3D11ShaderResourceView* view) {
    if (SUCCEEDED(hr)) {
        view->Release();
        texture->Release();
    } else if (texture != nullptr || view != nullptr) {
        std::abort();
    }
}
