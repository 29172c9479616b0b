// DDS images made into textures and views by the Direct3D 11 layer's device, under the Vulkan validation
// layer.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "DDSTextureLoader.h"
#include "com_holder.h"
#include "d3d11_device_fixture.h"
#include "dds_image_builder.h"
#include "pixels.h"
#include "temp_folder.h"
#include "texture_desc.h"
#include "wide_text.h"

using namespace Toolkit;

namespace {

// Values for the resource-dimension argument of DdsImageBuilder::Dx10, its second parameter.
constexpr uint32_t DIM_1D = 2;
constexpr uint32_t DIM_2D = 3;
constexpr uint32_t DIM_3D = 4;

// A device of feature level 11.0 only, made without creation flags.
class DdsDeviceTest : public D3D11DeviceTest {
protected:
    DdsDeviceTest() : D3D11DeviceTest({D3D_FEATURE_LEVEL_11_0}, 0) {}

    // maxsize 0 is what every test passes except the maximum-size one. Note that the loader takes
    // maxsize before alphaMode, the reverse of this helper's order.
    HRESULT Load(const std::vector<uint8_t>& image, ID3D11Resource** texture, ID3D11ShaderResourceView** view,
                 DDS_ALPHA_MODE* alphaMode = nullptr, size_t maxsize = 0) {
        return CreateDDSTextureFromMemory(device, image.data(), image.size(), texture, view, maxsize,
                                          alphaMode);
    }

    D3D11_TEXTURE2D_DESC Desc2D(ID3D11Resource* resource) { return Texture2DDesc(resource); }

    // Requires tightly packed rows of 4 bytes per pixel, so it is used only with 32-bit formats.
    // The level's size comes back through width and height.
    std::vector<uint8_t> ReadBack(ID3D11Resource* texture, UINT subresource, UINT& width, UINT& height) {
        Image image = ReadImage(device, context, texture, subresource);
        EXPECT_EQ(image.rowPitch, image.width * 4);
        width = image.width;
        height = image.height;
        return std::move(image.bytes);
    }
};

// 32-bit pixels with four one-byte channel masks, so a level of w×h takes 4·w·h bytes; for
// example, 4×2 takes 32.
DdsImageBuilder Rgba8(uint32_t width, uint32_t height) {
    return DdsImageBuilder::Rgb(32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, width, height);
}

// 524288 is (1024/4)² BC1 blocks of 8 bytes for one face, and six faces follow. The file path is
// converted to wide text for the loader.
TEST_F(DdsDeviceTest, SkyboxCubeMapFromAFile) {
    // Six 1024 x 1024 DXT1 faces, one mip level each.
    TempFolder dir;
    const auto path = dir.Write("skybox.dds", DdsImageBuilder::FourCC('D', 'X', 'T', '1', 1024, 1024)
                                                  .Cube(0xFE00 | 0x200)
                                                  .Pixels(6 * 524288)
                                                  .Build());
    Com<ID3D11Resource> texture;
    Com<ID3D11ShaderResourceView> view;
    ASSERT_EQ(CreateDDSTextureFromFile(device, Wide(path).c_str(), &texture, &view), S_OK);

    D3D11_RESOURCE_DIMENSION dimension = D3D11_RESOURCE_DIMENSION_UNKNOWN;
    texture->GetType(&dimension);
    EXPECT_EQ(dimension, D3D11_RESOURCE_DIMENSION_TEXTURE2D);
    const D3D11_TEXTURE2D_DESC desc = Desc2D(texture);
    EXPECT_EQ(desc.Width, 1024u);
    EXPECT_EQ(desc.Height, 1024u);
    EXPECT_EQ(desc.MipLevels, 1u);
    EXPECT_EQ(desc.ArraySize, 6u);
    EXPECT_EQ(desc.Format, DXGI_FORMAT_BC1_UNORM);
    EXPECT_EQ(desc.Usage, D3D11_USAGE_DEFAULT);
    EXPECT_EQ(desc.BindFlags, UINT(D3D11_BIND_SHADER_RESOURCE));
    EXPECT_EQ(desc.CPUAccessFlags, 0u);
    EXPECT_EQ(desc.MiscFlags, UINT(D3D11_RESOURCE_MISC_TEXTURECUBE));

    D3D11_SHADER_RESOURCE_VIEW_DESC viewDesc{};
    view->GetDesc(&viewDesc);
    EXPECT_EQ(viewDesc.ViewDimension, D3D11_SRV_DIMENSION_TEXTURECUBE);
    EXPECT_EQ(viewDesc.Format, DXGI_FORMAT_BC1_UNORM);
    EXPECT_EQ(viewDesc.TextureCube.MostDetailedMip, 0u);
    EXPECT_EQ(viewDesc.TextureCube.MipLevels, 1u);
}

// Pixel sizes: 8×4 BC1 is two blocks, 16 bytes; the mip chain of 4×2 RGBA8 is 32 + 8 + 4; two 4×4
// BC1 slices are 16 bytes; two cubes are 12 faces of 8 bytes.
TEST_F(DdsDeviceTest, ViewDimensionFollowsTheImage) {
    struct Case {
        const char* name;
        std::vector<uint8_t> image;
        UINT arraySize;
        UINT mipLevels;
        bool cube;
        D3D11_SRV_DIMENSION viewDimension;
    };
    DdsImageBuilder cubes = DdsImageBuilder::Dx10(DXGI_FORMAT_BC1_UNORM, DIM_2D, 4, 4, 2).Pixels(12 * 8);
    // With arraySize 2 and this flag, the case expects a cube texture of 12 slices, six per cube.
    cubes.dx10Header.miscFlag = 0x4;
    const Case cases[] = {
        {"2D", DdsImageBuilder::FourCC('D', 'X', 'T', '1', 8, 4).Pixels(16).Build(), 1, 1, false,
         D3D11_SRV_DIMENSION_TEXTURE2D},
        {"2D with mips", Rgba8(4, 2).Mips(3).Pixels(32 + 8 + 4).Build(), 1, 3, false,
         D3D11_SRV_DIMENSION_TEXTURE2D},
        {"2D array of 2", DdsImageBuilder::Dx10(DXGI_FORMAT_BC1_UNORM, DIM_2D, 4, 4, 2).Pixels(16).Build(), 2,
         1, false, D3D11_SRV_DIMENSION_TEXTURE2DARRAY},
        {"cube array of 2", cubes.Build(), 12, 1, true, D3D11_SRV_DIMENSION_TEXTURECUBEARRAY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Com<ID3D11Resource> texture;
        Com<ID3D11ShaderResourceView> view;
        ASSERT_EQ(Load(c.image, &texture, &view), S_OK);
        const D3D11_TEXTURE2D_DESC desc = Desc2D(texture);
        EXPECT_EQ(desc.ArraySize, c.arraySize);
        EXPECT_EQ(desc.MipLevels, c.mipLevels);
        EXPECT_EQ((desc.MiscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) != 0, c.cube);

        D3D11_SHADER_RESOURCE_VIEW_DESC viewDesc{};
        view->GetDesc(&viewDesc);
        EXPECT_EQ(viewDesc.ViewDimension, c.viewDimension);
        // Checks the fields that belong to each view dimension. Both the array case and the
        // cube-array case expect 2.
        switch (c.viewDimension) {
        case D3D11_SRV_DIMENSION_TEXTURE2D:
            EXPECT_EQ(viewDesc.Texture2D.MipLevels, c.mipLevels);
            break;
        case D3D11_SRV_DIMENSION_TEXTURE2DARRAY:
            EXPECT_EQ(viewDesc.Texture2DArray.ArraySize, 2u);
            EXPECT_EQ(viewDesc.Texture2DArray.FirstArraySlice, 0u);
            break;
        case D3D11_SRV_DIMENSION_TEXTURECUBEARRAY:
            EXPECT_EQ(viewDesc.TextureCubeArray.NumCubes, 2u);
            EXPECT_EQ(viewDesc.TextureCubeArray.First2DArrayFace, 0u);
            break;
        default:
            break;
        }
    }
}

// Each mip level is read back on its own and compared with its slice of the file after the
// 128-byte header, at offsets 0, 32 and 40. A swapped or overlapping level would fail here.
TEST_F(DdsDeviceTest, EveryLevelHoldsItsOwnBytes) {
    const std::vector<uint8_t> image = Rgba8(4, 2).Mips(3).Pixels(32 + 8 + 4).Build();
    Com<ID3D11Resource> texture;
    ASSERT_EQ(Load(image, &texture, nullptr), S_OK);
    const uint8_t* pixels = image.data() + 128;
    const size_t offsets[] = {0, 32, 40};
    const size_t sizes[] = {32, 8, 4};
    for (UINT level = 0; level < 3; ++level) {
        UINT width = 0, height = 0;
        const std::vector<uint8_t> read = ReadBack(texture, level, width, height);
        EXPECT_EQ(read, std::vector<uint8_t>(pixels + offsets[level], pixels + offsets[level] + sizes[level]))
            << "level " << level;
    }
}

TEST_F(DdsDeviceTest, MaximumSizeSkipsLargerLevels) {
    // 8x4, 4x2, 2x1, 1x1: with a maximum of 4 the texture starts at 4x2.
    const std::vector<uint8_t> image = Rgba8(8, 4).Mips(4).Pixels(128 + 32 + 8 + 4).Build();
    Com<ID3D11Resource> texture;
    Com<ID3D11ShaderResourceView> view;
    ASSERT_EQ(Load(image, &texture, &view, nullptr, 4), S_OK);
    const D3D11_TEXTURE2D_DESC desc = Desc2D(texture);
    EXPECT_EQ(desc.Width, 4u);
    EXPECT_EQ(desc.Height, 2u);
    EXPECT_EQ(desc.MipLevels, 3u);
    UINT width = 0, height = 0;
    const std::vector<uint8_t> read = ReadBack(texture, 0, width, height);
    // The expected bytes skip the 128-byte header and the 128-byte 8×4 top level, and then take
    // the 32 bytes of the 4×2 level.
    EXPECT_EQ(read, std::vector<uint8_t>(image.begin() + 128 + 128, image.begin() + 128 + 128 + 32));
}

// mode starts as CUSTOM, so a PREMULTIPLIED result proves the loader wrote it. The Ex call passes
// the same defaults as Load explicitly, but with the sRGB argument true, so the sRGB format must
// show on both the texture and the view.
TEST_F(DdsDeviceTest, OutputsOptionsAndAlphaMode) {
    const std::vector<uint8_t> dxt1 = DdsImageBuilder::FourCC('D', 'X', 'T', '1', 4, 4).Pixels(8).Build();

    // Neither output asked for.
    EXPECT_EQ(Load(dxt1, nullptr, nullptr), E_INVALIDARG);

    // Only the view: the texture lives on in it.
    Com<ID3D11ShaderResourceView> view;
    ASSERT_EQ(Load(dxt1, nullptr, &view), S_OK);
    Com<ID3D11Resource> viewed;
    view->GetResource(&viewed);
    ASSERT_NE(viewed.p, nullptr);
    EXPECT_EQ(Desc2D(viewed).Format, DXGI_FORMAT_BC1_UNORM);

    // Forced sRGB.
    Com<ID3D11Resource> texture;
    ASSERT_EQ(CreateDDSTextureFromMemoryEx(device, dxt1.data(), dxt1.size(), 0, D3D11_USAGE_DEFAULT,
                                           D3D11_BIND_SHADER_RESOURCE, 0, 0, true, &texture, &view),
              S_OK);
    EXPECT_EQ(Desc2D(texture).Format, DXGI_FORMAT_BC1_UNORM_SRGB);
    D3D11_SHADER_RESOURCE_VIEW_DESC viewDesc{};
    view->GetDesc(&viewDesc);
    EXPECT_EQ(viewDesc.Format, DXGI_FORMAT_BC1_UNORM_SRGB);

    // Alpha modes: premultiplied "DXT2", and the DX10 extension's own.
    DDS_ALPHA_MODE mode = DDS_ALPHA_MODE_CUSTOM;
    ASSERT_EQ(
        Load(DdsImageBuilder::FourCC('D', 'X', 'T', '2', 4, 4).Pixels(16).Build(), &texture, nullptr, &mode),
        S_OK);
    EXPECT_EQ(mode, DDS_ALPHA_MODE_PREMULTIPLIED);
    // The alpha mode is carried in the DX10 header's miscFlags2 and must be reported back
    // unchanged.
    DdsImageBuilder opaque = DdsImageBuilder::Dx10(DXGI_FORMAT_BC1_UNORM, DIM_2D, 4, 4, 1).Pixels(8);
    opaque.dx10Header.miscFlags2 = DDS_ALPHA_MODE_OPAQUE;
    ASSERT_EQ(Load(opaque.Build(), &texture, nullptr, &mode), S_OK);
    EXPECT_EQ(mode, DDS_ALPHA_MODE_OPAQUE);

    // A failure clears what was given.
    ASSERT_EQ(Load(DdsImageBuilder::FourCC('D', 'X', 'T', '1', 4, 4).Build(), &texture, &view, &mode),
              HRESULT(0x80070026));
    EXPECT_EQ(texture.p, nullptr);
    EXPECT_EQ(view.p, nullptr);
    EXPECT_EQ(mode, DDS_ALPHA_MODE_UNKNOWN);
}

TEST_F(DdsDeviceTest, DeviceRefusalsPassThrough) {
    // A cube face must be square; the device refuses, and so does the loader, with the device's result.
    Com<ID3D11Resource> texture;
    Com<ID3D11ShaderResourceView> view;
    // Each 8×4 BC1 face is two blocks, 16 bytes, so six faces take 6 * 16.
    EXPECT_EQ(
        Load(DdsImageBuilder::FourCC('D', 'X', 'T', '1', 8, 4).Cube(0xFE00 | 0x200).Pixels(6 * 16).Build(),
             &texture, &view),
        E_INVALIDARG);
    EXPECT_EQ(texture.p, nullptr);
    EXPECT_EQ(view.p, nullptr);

    // One- and three-dimensional textures are made when the device can; otherwise its result comes back.
    const std::vector<uint8_t> oneD =
        DdsImageBuilder::Dx10(DXGI_FORMAT_R8G8B8A8_UNORM, DIM_1D, 4, 1, 1).Pixels(16).Build();
    // 2×2 RGBA8 at depth 2 is 2·2·4·2 = 32 bytes. The depth is set directly on the header together
    // with an extra header flag bit.
    DdsImageBuilder volume = DdsImageBuilder::Dx10(DXGI_FORMAT_R8G8B8A8_UNORM, DIM_3D, 2, 2, 1).Pixels(32);
    volume.header.flags |= 0x800000;
    volume.header.depth = 2;
    // Device support varies, so either outcome passes. Outputs must be null together on failure
    // and set together on success.
    for (const std::vector<uint8_t>& image : {oneD, volume.Build()}) {
        const HRESULT hr = Load(image, &texture, &view);
        if (FAILED(hr)) {
            EXPECT_EQ(texture.p, nullptr);
            EXPECT_EQ(view.p, nullptr);
        } else {
            EXPECT_NE(texture.p, nullptr);
            EXPECT_NE(view.p, nullptr);
        }
    }
}

} // namespace
