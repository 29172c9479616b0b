/*
 * Wraps one Direct3D 11 device and four shared textures opened by name, each with its keyed mutex
 * and a render target view. Open must succeed before Paint or HoldLeftKey, since both dereference
 * the mutexes it fills in. It also takes, from left texture 0, the size that pattern painting uses
 * for every texture. Painting takes key 0 of a texture, clears it or uploads a stripe image, and
 * hands key 0 back.
 */
#include "eye_textures.h"

namespace kest_test_client {

// Tries feature level 11_1, then 11_0; if creation fails, device stays null and Open reports it.
EyeTextures::EyeTextures() {
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0};
    D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, levels, 2, D3D11_SDK_VERSION, &device,
                      nullptr, &context);
}

// Skips null handles, so an Open that stopped halfway still releases just what it got.
EyeTextures::~EyeTextures() {
    for (auto& side : eyes) {
        for (Eye& eye : side) {
            if (eye.view)
                eye.view->Release();
            if (eye.mutex)
                eye.mutex->Release();
            if (eye.texture)
                eye.texture->Release();
        }
    }
    if (context)
        context->Release();
    if (device)
        device->Release();
}

bool EyeTextures::Open(const std::string& guid, std::string& error) {
    if (!device) {
        error = "no Direct3D device";
        return false;
    }
    ID3D11Device1* device1 = nullptr;
    if (FAILED(device->QueryInterface(IID_ID3D11Device1, reinterpret_cast<void**>(&device1)))) {
        error = "no ID3D11Device1";
        return false;
    }
    bool opened = true;
    // Stops at the first texture that fails, and those already opened stay for the destructor. For
    // guid "abc", the names run abc_left0, abc_left1, abc_right0, abc_right1.
    for (int side = 0; side < 2 && opened; ++side) {
        for (int index = 0; index < 2 && opened; ++index) {
            const std::string name = guid + (side == 0 ? "_left" : "_right") + std::to_string(index);
            // An accepted GUID is printable ASCII: one UTF-16 unit per byte.
            const std::wstring wname(name.begin(), name.end());
            Eye& eye = eyes[side][index];
            if (FAILED(device1->OpenSharedResourceByName(wname.c_str(), 0x80000001, IID_ID3D11Texture2D,
                                                         reinterpret_cast<void**>(&eye.texture))) ||
                FAILED(
                    eye.texture->QueryInterface(IID_IDXGIKeyedMutex, reinterpret_cast<void**>(&eye.mutex))) ||
                FAILED(device->CreateRenderTargetView(eye.texture, nullptr, &eye.view))) {
                error = "cannot open shared texture " + name;
                opened = false;
            }
        }
    }
    device1->Release();
    if (opened) {
        D3D11_TEXTURE2D_DESC desc{};
        eyes[0][0].texture->GetDesc(&desc);
        width = desc.Width;
        height = desc.Height;
    }
    return opened;
}

bool EyeTextures::PaintOne(Eye& eye, const uint8_t color[3], bool pattern, uint64_t frame) {
    // Waits up to 100 ms for key 0; a timeout or any other result leaves the texture untouched.
    if (eye.mutex->AcquireSync(0, 100) != S_OK) {
        return false;
    }
    if (!pattern) {
        const float rgba[4] = {color[0] / 255.0f, color[1] / 255.0f, color[2] / 255.0f, 1.0f};
        context->ClearRenderTargetView(eye.view, rgba);
    } else {
        // Diagonal stripes of the colour and its complement that move right by 4 pixels a frame.
        pixels.resize(size_t(width) * height * 4);
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                // Bands are 32 pixels wide along x + y: pixel (28, 0) has the colour on frame 0
                // and the complement from frame 1 on, when 28 + 4 reaches 32.
                const bool stripe = ((x + y + frame * 4) / 32) % 2 == 0;
                uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
                for (int c = 0; c < 3; ++c) {
                    p[c] = stripe ? color[c] : uint8_t(255 - color[c]);
                }
                p[3] = 255;
            }
        }
        context->UpdateSubresource(eye.texture, 0, nullptr, pixels.data(), width * 4, 0);
    }
    eye.mutex->ReleaseSync(0);
    return true;
}

bool EyeTextures::Paint(int index, const uint8_t color[3], bool pattern, uint64_t frame) {
    // The right eye is tried only when the left one painted, so a false result can still leave the
    // left texture painted.
    return PaintOne(eyes[0][index], color, pattern, frame) && PaintOne(eyes[1][index], color, pattern, frame);
}

} // namespace kest_test_client

namespace kest_test_client {

bool EyeTextures::HoldLeftKey() {
    // Nothing in this class releases the key again; the result is false after a 1 s timeout.
    return eyes[0][0].mutex->AcquireSync(0, 1000) == S_OK;
}

} // namespace kest_test_client
