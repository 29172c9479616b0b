// The other process of the shared render-texture test: opens a render texture by name and works on it at key
// 0.
//   render_texture_probe <name> write <r> <g> <b>   takes the key (waiting up to 2 s), checks that the
//   texture
//                                                   shows the colour (r, g, b), clears it to blue, gives it
//                                                   back
//   render_texture_probe <name> hold                takes the key, clears to green, prints "held", and gives
//                                                   the key back when standard input ends
// Exit status: 0 done, 2 could not open, 3 could not take the key, 5 saw another colour.
#include "../../../src/Rendering/RenderTexture_D3D.h"

#include "kest_platform/readback.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

bool TakeKey(Kest::IRenderTexture& texture) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!texture.AcquireSync()) {
        if (std::chrono::steady_clock::now() > giveUp) {
            return false;
        }
    }
    return true;
}

bool Shows(ID3D11Device* device, ID3D11DeviceContext* context, Kest::IRenderTexture& texture, int r, int g,
           int b) {
    std::vector<uint8_t> pixels;
    UINT width = 0;
    UINT height = 0;
    UINT pitch = 0;
    if (FAILED(kest::platform::ReadTexture2D(device, context, texture.GetTexture()->GetNativeTexture(), 0,
                                             pixels, width, height, pitch)) ||
        pixels.size() < 4) {
        return false;
    }
    return pixels[0] == r && pixels[1] == g && pixels[2] == b;
}

int Run(ID3D11Device* device, ID3D11DeviceContext* context, int argc, char** argv) {
    const std::string text = argv[1];
    auto texture =
        std::make_unique<Kest::RenderTexture_D3D>(device, context, 0, std::wstring(text.begin(), text.end()));
    if (!texture->IsValid()) {
        return 2;
    }
    if (!TakeKey(*texture)) {
        return 3;
    }
    if (std::strcmp(argv[2], "write") == 0 && argc == 6) {
        if (!Shows(device, context, *texture, std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]))) {
            texture->ReleaseSync();
            return 5;
        }
        texture->SetClearColor(0, 0, 1, 1);
        texture->Clear();
        texture->ReleaseSync();
        return 0;
    }
    texture->SetClearColor(0, 1, 0, 1);
    texture->Clear();
    std::printf("held\n");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    texture->ReleaseSync();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return 1;
    }
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    if (FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                 &device, nullptr, &context))) {
        return 2;
    }
    const int status = Run(device, context, argc, argv);
    context->Release();
    device->Release();
    return status;
}
