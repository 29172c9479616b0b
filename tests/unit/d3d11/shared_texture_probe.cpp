// A second process for the shared-texture tests: opens a texture by name and works on it.
//   shared_texture_probe <name> draw   acquire key 0, clear to blue, release key 0
//   shared_texture_probe <name> die    acquire key 0, clear to blue, end without releasing
//   shared_texture_probe <name> flush  clear to blue and Flush, without the keyed mutex
//   shared_texture_probe <name> keep   stop (SIGSTOP) until the caller continues it, clear to blue, and copy
//                                      the texture out: the copy holds that blue, whatever the caller
//                                      published while this process was stopped
// Exit status: 0 done, 2 could not open, 3 could not acquire, 4 validation messages, 5 pixels were copied
// where the device shares the memory itself, 6 the copy out lost this side's own write, 9 died on purpose.
#include <d3d11_1.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kest_platform/d3d11_statistics.h"
#include "kest_platform/readback.h"
#include "kest_platform/vulkan_validation.h"

namespace {

// Whether a copy of `texture` into a texture of its own holds blue.
bool CopyHoldsBlue(ID3D11Device* device, ID3D11DeviceContext* context, ID3D11Texture2D* texture) {
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    desc.MiscFlags = 0;
    ID3D11Texture2D* copy = nullptr;
    if (FAILED(device->CreateTexture2D(&desc, nullptr, &copy))) {
        return false;
    }
    context->CopyResource(copy, texture);
    std::vector<uint8_t> pixels;
    UINT width = 0;
    UINT height = 0;
    UINT rowPitch = 0;
    const bool read =
        SUCCEEDED(kest::platform::ReadTexture2D(device, context, copy, 0, pixels, width, height, rowPitch));
    copy->Release();
    const uint8_t blue[4] = {0, 0, 255, 255};
    return read && pixels.size() >= 4 && std::memcmp(pixels.data(), blue, 4) == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        return 1;
    }
    const std::string text = argv[1];
    const std::wstring name(text.begin(), text.end());
    const std::string mode = argv[2];
    const bool keyed = mode == "draw" || mode == "die";
    if (!keyed && mode != "flush" && mode != "keep") {
        return 1;
    }

    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    if (FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                 &device, nullptr, &context))) {
        return 2;
    }
    ID3D11Device1* device1 = nullptr;
    ID3D11Texture2D* texture = nullptr;
    device->QueryInterface(IID_ID3D11Device1, reinterpret_cast<void**>(&device1));
    if (device1 == nullptr || FAILED(device1->OpenSharedResourceByName(
                                  name.c_str(), DXGI_SHARED_RESOURCE_READ | DXGI_SHARED_RESOURCE_WRITE,
                                  IID_ID3D11Texture2D, reinterpret_cast<void**>(&texture)))) {
        return 2;
    }
    IDXGIKeyedMutex* mutex = nullptr;
    texture->QueryInterface(IID_IDXGIKeyedMutex, reinterpret_cast<void**>(&mutex));
    if (mutex == nullptr || (keyed && mutex->AcquireSync(0, 5000) != S_OK)) {
        return 3;
    }
    if (mode == "keep") {
        raise(SIGSTOP);
    }
    ID3D11RenderTargetView* view = nullptr;
    device->CreateRenderTargetView(texture, nullptr, &view);
    const float blue[4] = {0, 0, 1, 1};
    context->ClearRenderTargetView(view, blue);
    if (mode == "die") {
        _exit(9); // holding the keyed mutex
    }
    bool kept = true;
    if (keyed) {
        mutex->ReleaseSync(0);
    } else if (mode == "flush") {
        context->Flush();
    } else {
        kept = CopyHoldsBlue(device, context, texture);
    }
    const bool copied = kest::platform::SharedTexturesInPlace(device) &&
                        kest::platform::SharedTextureTransferCount(device) != 0;
    view->Release();
    mutex->Release();
    texture->Release();
    device1->Release();
    context->Release();
    device->Release();
    if (!kept) {
        return 6;
    }
    if (copied) {
        return 5;
    }
    return kest::platform::ValidationMessageCount() == 0 ? 0 : 4;
}
