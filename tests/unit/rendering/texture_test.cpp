// Textures: decoder choice, view formats, copying, and failed loads.
#include <gtest/gtest.h>
#include <windows.h>

#include "com_holder.h"
#include "d3d11_device_fixture.h"
#include "pixels.h"
#include "temp_folder.h"
#include "test_images.h"
#include "wide_text.h"

#include "../../../src/Rendering/BackendResult.h"
#include "../../../src/Rendering/Texture_D3D.h"
#include "../../../src/Rendering/TextureLoading.h"
#include "../../../src/Rendering/TextureViewFormat.h"

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Matching is case-sensitive, and ".dds" can stand anywhere in the name, not just at the end:
// "a.dds.png" and "folder.dds/image.png" count. A bare "dds" without the dot does not.
TEST(TextureDecoderChoice, OnlyALowerCaseDdsNameGoesToTheDdsDecoder) {
    const std::pair<std::string, bool> cases[] = {
        {"skybox.dds", true}, {"skybox.png", false}, {"SKYBOX.DDS", false},
        {"a.dds.png", true},  {"dds", false},        {"folder.dds/image.png", true},
    };
    for (const auto& [name, dds] : cases) {
        EXPECT_EQ(Kest::IsDdsName(name), dds) << name;
        // Widening byte by byte is enough for these ASCII names. The narrow and wide overloads
        // must agree on every case.
        EXPECT_EQ(Kest::IsDdsName(std::wstring(name.begin(), name.end())), dds) << name;
    }
}

// Eight typeless formats map to one typed view format each. Any other format, including
// R16G16_TYPELESS, comes back unchanged.
TEST(TextureViewFormat, TypelessFormatsGetATypedView) {
    const std::pair<DXGI_FORMAT, DXGI_FORMAT> cases[] = {
        {DXGI_FORMAT_R32G32B32A32_TYPELESS, DXGI_FORMAT_R32G32B32A32_UINT},
        {DXGI_FORMAT_R32G32B32_TYPELESS, DXGI_FORMAT_R32G32B32_UINT},
        {DXGI_FORMAT_R16G16B16A16_TYPELESS, DXGI_FORMAT_R16G16B16A16_UNORM},
        {DXGI_FORMAT_R32G32_TYPELESS, DXGI_FORMAT_R32G32_UINT},
        {DXGI_FORMAT_R32G8X24_TYPELESS, DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS},
        {DXGI_FORMAT_R10G10B10A2_TYPELESS, DXGI_FORMAT_R10G10B10A2_UINT},
        {DXGI_FORMAT_R8G8B8A8_TYPELESS, DXGI_FORMAT_R8G8B8A8_UNORM},
        {DXGI_FORMAT_B8G8R8A8_TYPELESS, DXGI_FORMAT_B8G8R8A8_UNORM},
        // Everything else, typeless or not, is used unchanged.
        {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM},
        {DXGI_FORMAT_R16G16_TYPELESS, DXGI_FORMAT_R16G16_TYPELESS},
        {DXGI_FORMAT_BC1_UNORM, DXGI_FORMAT_BC1_UNORM},
    };
    for (const auto& [texture, view] : cases) {
        EXPECT_EQ(Kest::ShaderViewFormatFor(texture), view) << texture;
    }
}

class TextureTest : public D3D11DeviceTest {
protected:
    // A new reference, for the caller to release.
    ID3D11Texture2D* MakeTexture(DXGI_FORMAT format, UINT bindFlags) {
        D3D11_TEXTURE2D_DESC description{};
        description.Width = 4;
        description.Height = 4;
        description.MipLevels = 1;
        description.ArraySize = 1;
        description.Format = format;
        description.SampleDesc.Count = 1;
        description.Usage = D3D11_USAGE_DEFAULT;
        description.BindFlags = bindFlags;
        ID3D11Texture2D* texture = nullptr;
        EXPECT_EQ(device->CreateTexture2D(&description, nullptr, &texture), S_OK);
        return texture;
    }
};

// The view format follows the ShaderViewFormatFor table, with R8G8B8A8_TYPELESS becoming
// R8G8B8A8_UNORM. GetDesc still works after the caller's Release, which shows the wrapper holds a
// reference of its own.
TEST_F(TextureTest, AnExistingTypelessTextureGetsATypedViewAndItsOwnReference) {
    ID3D11Texture2D* texture = MakeTexture(DXGI_FORMAT_R8G8B8A8_TYPELESS, D3D11_BIND_SHADER_RESOURCE);
    ASSERT_NE(texture, nullptr);
    auto wrapped = std::make_shared<Kest::Texture_D3D>(texture, device, context);
    // The caller's reference goes; the object keeps its own.
    texture->Release();

    EXPECT_TRUE(wrapped->IsValid());
    // Compares the pointer value only; it does not touch the texture.
    EXPECT_EQ(wrapped->GetNativeTexture(), texture);
    ASSERT_NE(wrapped->GetShaderResourceView(), nullptr);
    D3D11_SHADER_RESOURCE_VIEW_DESC view{};
    wrapped->GetShaderResourceView()->GetDesc(&view);
    EXPECT_EQ(view.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(view.ViewDimension, D3D11_SRV_DIMENSION_TEXTURE2D);
    EXPECT_EQ(view.Texture2D.MipLevels, 1u);
    EXPECT_NE(wrapped->GetSampler(), nullptr);
    D3D11_TEXTURE2D_DESC description{};
    wrapped->GetNativeTexture()->GetDesc(&description);
    EXPECT_EQ(description.Width, 4u);
}

// An ITexture that is not a Texture_D3D. It reports itself valid and has no native texture, which
// is enough to show CopyTo turning it away.
class ForeignTexture : public Kest::ITexture {
public:
    bool IsValid() override { return true; }
    int CopyTo(ITexture*) override { return Kest::BACKEND_OK; }
    ID3D11Texture2D* GetNativeTexture() override { return nullptr; }
};

TEST_F(TextureTest, CopyToCopiesOnlyIntoADirect3DTexture) {
    const UINT bind = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
    // The holders release these textures when the test ends. The Texture_D3D objects below keep
    // their own references, and being declared later, they are destroyed first.
    Com<ID3D11Texture2D> sourceTexture;
    sourceTexture.p = MakeTexture(DXGI_FORMAT_R8G8B8A8_UNORM, bind);
    Com<ID3D11Texture2D> targetTexture;
    targetTexture.p = MakeTexture(DXGI_FORMAT_R8G8B8A8_UNORM, bind);
    Com<ID3D11RenderTargetView> sourceView;
    ASSERT_EQ(device->CreateRenderTargetView(sourceTexture, nullptr, &sourceView), S_OK);
    const FLOAT red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    // Fills the source with red through a render-target view, so a successful copy shows up as red
    // in the destination.
    context->ClearRenderTargetView(sourceView, red);

    Kest::Texture_D3D source(sourceTexture, device, context);
    Kest::Texture_D3D destination(targetTexture, device, context);
    ForeignTexture foreign;
    EXPECT_EQ(source.CopyTo(&foreign), Kest::NOT_A_D3D_TEXTURE);
    EXPECT_EQ(source.CopyTo(nullptr), Kest::NOT_A_D3D_TEXTURE);
    EXPECT_EQ(source.CopyTo(&destination), Kest::BACKEND_OK);
    // Red 1.0 read back as an 8-bit texel is 255. Pixel (2, 2) lies inside the 4 x 4 texture.
    EXPECT_EQ(ReadPixel(device, context, targetTexture, 2, 2), (Rgba{255, 0, 0, 255}));

    // A texture that holds nothing copies nothing, either way.
    Kest::Texture_D3D empty(device, context);
    EXPECT_EQ(empty.CopyTo(&destination), Kest::BACKEND_OK);
    EXPECT_EQ(destination.CopyTo(&empty), Kest::BACKEND_OK);
}

// A 4 x 4 R8G8B8A8_UNORM image in a DDS file with the DX10 header.
std::vector<uint8_t> TinyDds() {
    // A 148-byte header followed by 4 * 4 pixels of 4 bytes, 212 bytes in all. The pixel bytes
    // keep the 0x7F fill, and the header is zeroed below before its fields are written.
    std::vector<uint8_t> bytes(148 + 4 * 4 * 4, 0x7F);
    // Writes a 32-bit value at the given byte offset in the machine's own byte order.
    auto put = [&](size_t offset, uint32_t value) { std::memcpy(bytes.data() + offset, &value, 4); };
    std::memset(bytes.data(), 0, 148);
    std::memcpy(bytes.data(), "DDS ", 4);
    put(4, 124);
    put(8, 0x1 | 0x2 | 0x4 | 0x1000); // caps, height, width, pixel format
    put(12, 4);
    put(16, 4);
    put(20, 16);
    put(28, 1);
    put(76, 32);
    put(80, 0x4); // FourCC
    std::memcpy(bytes.data() + 84, "DX10", 4);
    put(108, 0x1000);
    put(128, DXGI_FORMAT_R8G8B8A8_UNORM);
    put(132, 3); // two-dimensional
    put(140, 1);
    return bytes;
}

// The name alone picks the decoder: the same DDS bytes under another name go to the other decoder, which does
// not take them.
TEST_F(TextureTest, ADdsNameDecodesDdsBytes) {
    // The same bytes go under three names; only the lower-case .dds name yields a texture and a
    // view.
    const std::vector<uint8_t> dds = TinyDds();
    const std::pair<const char*, bool> cases[] = {
        {"tiny.dds", true}, {"tiny.png", false}, {"TINY.DDS", false}};
    for (const auto& [name, valid] : cases) {
        auto texture = std::make_shared<Kest::Texture_D3D>(
            name, dds.data(), static_cast<uint32_t>(dds.size()), device, context);
        EXPECT_EQ(texture->IsValid(), valid) << name;
        EXPECT_EQ(texture->GetShaderResourceView() != nullptr, valid) << name;
        if (valid) {
            D3D11_TEXTURE2D_DESC description{};
            texture->GetNativeTexture()->GetDesc(&description);
            EXPECT_EQ(description.Width, 4u);
            EXPECT_EQ(description.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
        }
    }
}

TEST_F(TextureTest, ADdsFileLoads) {
    const TempFolder folder;
    // The bytes go to a real file, so the wide-path constructor is the one that reads them.
    const std::filesystem::path file = folder.Write("tiny.dds", TinyDds());
    auto texture = std::make_shared<Kest::Texture_D3D>(Wide(file), device, context);
    EXPECT_TRUE(texture->IsValid());
}

// Other images go through the imaging component, on a thread that has initialised COM.
TEST_F(TextureTest, APngFileLoadsWithItsColoursAndDdsBytesUnderAPngNameDoNot) {
    // COM returns S_OK here only if this thread had not initialised COM already. The assertion
    // stops the test otherwise, and then the CoUninitialize at the end is never reached.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    PngImage png;
    png.width = 2;
    png.colorType = 2;
    // PNG colour type 2 is RGB without alpha. So the six bytes are one row of two pixels, red then
    // blue, and both read back with alpha 255.
    png.rows = {255, 0, 0, 0, 0, 255};
    const Bytes pngBytes = EncodePng(png);
    const TempFolder folder;
    auto texture = std::make_shared<Kest::Texture_D3D>(
        Wide(folder.Write("image.png", std::string(pngBytes.begin(), pngBytes.end()))), device, context);
    ASSERT_TRUE(texture->IsValid());
    EXPECT_EQ(ReadPixel(device, context, texture->GetNativeTexture(), 0, 0), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(ReadPixel(device, context, texture->GetNativeTexture(), 1, 0), (Rgba{0, 0, 255, 255}));

    const std::vector<uint8_t> dds = TinyDds();
    auto misnamed = std::make_shared<Kest::Texture_D3D>("skybox.png", dds.data(), uint32_t(dds.size()), device,
                                                        context);
    EXPECT_FALSE(misnamed->IsValid());
    // The texture goes first, so everything it holds is released while COM is still initialised on
    // this thread.
    texture.reset();
    CoUninitialize();
}

TEST_F(TextureTest, AnImageThatDoesNotLoadGivesAnInvalidTexture) {
    const uint8_t notAnImage[] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Eight arbitrary bytes fail under both decoders alike.
    for (const char* name : {"broken.dds", "broken.png"}) {
        auto texture =
            std::make_shared<Kest::Texture_D3D>(name, notAnImage, sizeof(notAnImage), device, context);
        EXPECT_FALSE(texture->IsValid()) << name;
        EXPECT_EQ(texture->GetNativeTexture(), nullptr);
        EXPECT_EQ(texture->GetShaderResourceView(), nullptr);
        // The sampler is made all the same.
        EXPECT_NE(texture->GetSampler(), nullptr);
    }
    // A path that does not exist also gives an invalid texture rather than a failed construction.
    auto missing =
        std::make_shared<Kest::Texture_D3D>(std::wstring(L"/nonexistent/missing.dds"), device, context);
    EXPECT_FALSE(missing->IsValid());
}

} // namespace
