// Image memory a released texture had is given to the next texture that fits; what a texture shows at first
// does not depend on whether its memory is new or was written before.
#include <algorithm>

#include "d3d11_fixture.h"
#include "kest_platform/d3d11_statistics.h"

namespace {

D3D11_TEXTURE2D_DESC TextureDesc(UINT width, UINT height, DXGI_FORMAT format, UINT bindFlags) {
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = format;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = bindFlags;
    return desc;
}

testing::AssertionResult EveryPixelIs(const Image& image, Rgba colour) {
    for (UINT y = 0; y < image.height; ++y) {
        for (UINT x = 0; x < image.width; ++x) {
            if (image.At(x, y) != colour) {
                return testing::AssertionFailure() << "(" << x << ", " << y << ") is " << image.At(x, y);
            }
        }
    }
    return testing::AssertionSuccess();
}

} // namespace

// A red render target is released and destroyed; the next texture takes its memory without the device
// growing, and reads zero as new memory does: a render target, and a compressed texture, which cannot be
// cleared and so was left with whatever its memory held.
TEST_F(D3D11Test, TextureOnReusedMemoryReadsAsNewMemory) {
    const auto releaseRedTarget = [&](UINT width, UINT height) {
        const auto desc = TextureDesc(width, height, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
        Com<ID3D11Texture2D> old;
        Com<ID3D11RenderTargetView> view;
        ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &old), S_OK);
        ASSERT_EQ(device->CreateRenderTargetView(old, nullptr, &view), S_OK);
        const float red[4] = {1, 0, 0, 1};
        context->ClearRenderTargetView(view, red);
        ASSERT_EQ(Read(old).At(width - 1, height - 1), kRed); // the clear has run
        old.Reset();
        view.Reset();
        ASSERT_EQ(SettledDeferredDestructions(device), 0u);
    };
    {
        SCOPED_TRACE("render target");
        releaseRedTarget(640, 720);
        const size_t held = kest::platform::ImageMemoryBytes(device);
        EXPECT_GT(held, 0u);
        const auto desc = TextureDesc(640, 720, DXGI_FORMAT_R8G8B8A8_UNORM,
                                      D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE);
        Com<ID3D11Texture2D> reused;
        ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &reused), S_OK);
        EXPECT_EQ(kest::platform::ImageMemoryBytes(device), held);
        EXPECT_TRUE(EveryPixelIs(Read(reused), Rgba{0, 0, 0, 0}));
    }
    ASSERT_EQ(SettledDeferredDestructions(device), 0u);
    {
        SCOPED_TRACE("compressed");
        releaseRedTarget(64, 64);
        // All zero, a BC1 block is opaque black; the red target's bytes would be partly transparent.
        const auto desc = TextureDesc(128, 128, DXGI_FORMAT_BC1_UNORM, D3D11_BIND_SHADER_RESOURCE);
        Com<ID3D11Texture2D> reused;
        ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &reused), S_OK);
        Com<ID3D11ShaderResourceView> view;
        ASSERT_EQ(device->CreateShaderResourceView(reused, nullptr, &view), S_OK);
        EXPECT_TRUE(EveryPixelIs(DrawSampling(kTextureShader, {view}, 4, 4), kBlack));
    }
}
