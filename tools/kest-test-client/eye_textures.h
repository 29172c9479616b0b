// The client's four shared textures, opened by name through its own Direct3D device, and painted under key 0.
#pragma once

#include <d3d11_1.h>
#include <dxgi.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kest_test_client {

class EyeTextures {
public:
    EyeTextures();
    ~EyeTextures();
    EyeTextures(const EyeTextures&) = delete;
    EyeTextures& operator=(const EyeTextures&) = delete;

    // Opens "<guid>_left0" to "<guid>_right1". False, with the reason in `error`, when one does not open.
    bool Open(const std::string& guid, std::string& error);
    // Paints texture `index` of both eyes: a solid colour, or a pattern that moves with the frame number.
    // False when a key could not be had.
    bool Paint(int index, const uint8_t color[3], bool pattern, uint64_t frame);

    // Takes key 0 of left texture 0 and keeps it.
    bool HoldLeftKey();

private:
    struct Eye {
        ID3D11Texture2D* texture = nullptr;
        IDXGIKeyedMutex* mutex = nullptr;
        ID3D11RenderTargetView* view = nullptr;
    };

    bool PaintOne(Eye& eye, const uint8_t color[3], bool pattern, uint64_t frame);

    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    Eye eyes[2][2]; // [left, right][index]
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;
};

} // namespace kest_test_client
