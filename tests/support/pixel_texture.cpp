/*
 * Builds a shader-readable texture whose contents are the given pixels, loaded when it is created.
 */
#include "pixel_texture.h"

#include <gtest/gtest.h>

ID3D11Texture2D* MakePixelTexture(ID3D11Device* device, UINT width, UINT height,
                                  const std::vector<Rgba>& pixels) {
    // A wrong pixel count fails the test but does not stop the creation.
    EXPECT_EQ(pixels.size(), size_t(width) * height);
    D3D11_TEXTURE2D_DESC description{};
    description.Width = width;
    description.Height = height;
    description.MipLevels = 1;
    description.ArraySize = 1;
    description.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    description.SampleDesc = {1, 0};
    description.Usage = D3D11_USAGE_DEFAULT;
    description.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    // Row pitch is 4 bytes per pixel, so a 3-pixel row is 12 bytes; the slice pitch is unused for
    // a 2-D texture.
    const D3D11_SUBRESOURCE_DATA data{pixels.data(), width * 4, 0};
    ID3D11Texture2D* texture = nullptr;
    // On failure the pointer is returned still null.
    EXPECT_EQ(device->CreateTexture2D(&description, &data, &texture), S_OK);
    return texture;
}
