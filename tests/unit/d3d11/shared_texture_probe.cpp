// A second process for the shared-texture tests: opens a texture by name and works on it under its keyed
// mutex.
//   shared_texture_probe <name> draw   acquire key 0, clear to blue, release key 0
//   shared_texture_probe <name> die    acquire key 0, clear to blue, end without releasing
// Exit status: 0 done, 2 could not open, 3 could not acquire, 4 validation messages, 5 pixels were copied
// where the device shares the memory itself, 9 died on purpose.
#include <d3d11_1.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "kest_platform/d3d11_statistics.h"
#include "kest_platform/vulkan_validation.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        return 1;
    }
    const std::string text = argv[1];
    const std::wstring name(text.begin(), text.end());
    const bool die = std::strcmp(argv[2], "die") == 0;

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
    if (mutex == nullptr || mutex->AcquireSync(0, 5000) != S_OK) {
        return 3;
    }
    ID3D11RenderTargetView* view = nullptr;
    device->CreateRenderTargetView(texture, nullptr, &view);
    const float blue[4] = {0, 0, 1, 1};
    context->ClearRenderTargetView(view, blue);
    if (die) {
        _exit(9); // holding the keyed mutex
    }
    mutex->ReleaseSync(0);
    const bool copied = kest::platform::SharedTexturesInPlace(device) &&
                        kest::platform::SharedTextureTransferCount(device) != 0;
    view->Release();
    mutex->Release();
    texture->Release();
    device1->Release();
    context->Release();
    device->Release();
    if (copied) {
        return 5;
    }
    return kest::platform::ValidationMessageCount() == 0 ? 0 : 4;
}
