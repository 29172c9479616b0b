// Malformed and unsupported DDS images are refused with their HRESULTs before any texture is made, and the
// subresources of accepted ones point only into the bytes present.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "DDSTextureLoader.h"
#include "DdsTextureCreation.h"
#include "dds_image_builder.h"

using namespace Toolkit;

namespace {

// These are the exact HRESULT values the loader is expected to return, so they are compared as raw
// numbers.
const HRESULT END_OF_FILE = HRESULT(0x80070026);
const HRESULT NOT_SUPPORTED = HRESULT(0x80070032);
const HRESULT INVALID_DATA = HRESULT(0x8007000D);
// These checks run without a device: an image that passes every check reaches the device, and the missing
// device answers E_POINTER.
const HRESULT REACHES_DEVICE = E_POINTER;

// These values go into the DX10 header's resourceDimension field. Other values are used in the
// cases as given, for example 1 and 77.
constexpr uint32_t DIM_1D = 2;
constexpr uint32_t DIM_2D = 3;
constexpr uint32_t DIM_3D = 4;
constexpr uint32_t FORMAT_RGBA32F = DXGI_FORMAT_R32G32B32A32_FLOAT;
constexpr uint32_t FORMAT_BC1 = DXGI_FORMAT_BC1_UNORM;

// Parses the headers first and returns the first failure. Only when parsing passes does it call
// texture creation with a null device. A case that expects E_POINTER therefore passed every check
// in both stages.
HRESULT Load(const std::vector<uint8_t>& image) {
    DdsHeaders headers{};
    const uint8_t* bitData = nullptr;
    size_t bitSize = 0;
    const HRESULT hr = GetDdsHeaders(image.data(), image.size(), &headers, &bitData, &bitSize);
    if (FAILED(hr)) {
        return hr;
    }
    // The outputs start null. Nothing is released, because no device is present to create
    // anything.
    ID3D11Resource* texture = nullptr;
    ID3D11ShaderResourceView* view = nullptr;
    return CreateTextureFromDdsData(nullptr, headers, bitData, bitSize, 0, D3D11_USAGE_DEFAULT,
                                    D3D11_BIND_SHADER_RESOURCE, 0, 0, false, &texture, &view);
}

DdsImageBuilder Dxt1(uint32_t width, uint32_t height) {
    return DdsImageBuilder::FourCC('D', 'X', 'T', '1', width, height);
}

DdsImageBuilder Volume(DdsImageBuilder image, uint32_t depth) {
    image.header.flags |= DDS_HEADER_FLAGS_VOLUME;
    image.header.depth = depth;
    return image;
}

DdsImageBuilder WithDx10Misc(DdsImageBuilder image, uint32_t misc) {
    image.dx10Header.miscFlag = misc;
    return image;
}

// shrink_to_fit asks for the allocation to end where the shortened image ends. An over-read then
// lands outside the buffer rather than in leftover capacity, where ASan would not see it.
std::vector<uint8_t> Resized(std::vector<uint8_t> image, size_t size) {
    image.resize(size);
    image.shrink_to_fit();
    return image;
}

// Overwrites four bytes in host order. The cases use offset 0 for the magic, 4 for the header's
// size field and 76 for the pixel format's size field (header start 4 plus the pixel format's
// offset 72 in the header).
std::vector<uint8_t> Patched(std::vector<uint8_t> image, size_t offset, uint32_t value) {
    std::memcpy(image.data() + offset, &value, sizeof value);
    return image;
}

struct MalformedCase {
    const char* name;
    std::vector<uint8_t> image;
    HRESULT expected;
};

// The base images are a 4x4 DXT1 image with its single 8-byte block, and the same image with a
// DX10 header and BC1. Each case cuts, patches or rebuilds one of these, so the expected result
// isolates one check.
std::vector<MalformedCase> MalformedCases() {
    const std::vector<uint8_t> dxt1 = Dxt1(4, 4).Pixels(8).Build();
    const std::vector<uint8_t> dx10 = DdsImageBuilder::Dx10(FORMAT_BC1, DIM_2D, 4, 4, 1).Pixels(8).Build();
    // Traced sizes: the magic and header take 128 bytes, so 127 is cut short and the DX10 image
    // needs 148. An 8x8 DXT1 mip chain of 4 levels needs 32 + 8 + 8 + 8 = 56 bytes, so 47 fails.
    // Cubes need 6 faces and a depth-3 volume needs 3 slices of 8 bytes. 1x1 images accept 15 mips
    // and refuse 16.
    return {
        // Headers.
        {"MagicOnly", Resized(dxt1, 4), E_FAIL},
        {"HeaderCutShort", Resized(dxt1, 127), E_FAIL},
        {"WrongMagic", Patched(dxt1, 0, 0x20534445), E_FAIL},
        {"WrongHeaderSize", Patched(dxt1, 4, 123), E_FAIL},
        {"WrongPixelFormatSize", Patched(dxt1, 76, 24), E_FAIL},
        {"Dx10HeaderCutOff", Resized(dx10, 147), E_FAIL},
        {"Dx10HeaderOnlyInPart", Resized(dx10, 130), E_FAIL},

        // Pixel data.
        {"Dxt1WithoutPixels", Dxt1(4, 4).Build(), END_OF_FILE},
        {"Dxt1OneByteShort", Dxt1(4, 4).Pixels(7).Build(), END_OF_FILE},
        {"Dxt1Complete", dxt1, REACHES_DEVICE},
        {"Dx10Complete", dx10, REACHES_DEVICE},
        {"Dx10WithoutPixels", Resized(dx10, 148), END_OF_FILE},
        {"MipChainCutShort", Dxt1(8, 8).Mips(4).Pixels(32 + 8 + 7).Build(), END_OF_FILE},
        {"MipChainComplete", Dxt1(8, 8).Mips(4).Pixels(32 + 8 + 8 + 8).Build(), REACHES_DEVICE},
        {"CubeMissingAFace", Dxt1(4, 4).Cube(0xFE00 | DDS_CUBEMAP).Pixels(5 * 8).Build(), END_OF_FILE},
        {"CubeComplete", Dxt1(4, 4).Cube(0xFE00 | DDS_CUBEMAP).Pixels(6 * 8).Build(), REACHES_DEVICE},
        {"VolumeMissingASlice", Volume(Dxt1(4, 4), 3).Pixels(2 * 8).Build(), END_OF_FILE},
        {"VolumeComplete", Volume(Dxt1(4, 4), 3).Pixels(3 * 8).Build(), REACHES_DEVICE},

        // Mip counts.
        {"MipCount16", Dxt1(1, 1).Mips(16).Pixels(16 * 8).Build(), NOT_SUPPORTED},
        {"MipCount15", Dxt1(1, 1).Mips(15).Pixels(15 * 8).Build(), REACHES_DEVICE},
        {"MipCount0ReadAs1", Dxt1(4, 4).Mips(0).Pixels(8).Build(), REACHES_DEVICE},
        {"MipCountHuge", Dxt1(1, 1).Mips(0xFFFFFFFF).Pixels(8).Build(), NOT_SUPPORTED},

        // Formats and layouts that are not supported.
        {"CubeWithSomeFaces", Dxt1(4, 4).Cube(DDS_CUBEMAP | 0x400 | 0x800).Pixels(6 * 8).Build(),
         NOT_SUPPORTED},
        {"Rgb24Bits", DdsImageBuilder::Rgb(24, 0xFF0000, 0xFF00, 0xFF, 0, 4, 4).Pixels(48).Build(),
         NOT_SUPPORTED},
        {"UnknownFourCC", DdsImageBuilder::FourCC('A', 'B', 'C', 'D', 4, 4).Pixels(64).Build(),
         NOT_SUPPORTED},
        {"Dx10P8", DdsImageBuilder::Dx10(DXGI_FORMAT_P8, DIM_2D, 4, 4, 1).Pixels(16).Build(), NOT_SUPPORTED},
        {"Dx10A8P8", DdsImageBuilder::Dx10(DXGI_FORMAT_A8P8, DIM_2D, 4, 4, 1).Pixels(32).Build(),
         NOT_SUPPORTED},
        {"Dx10AI44", DdsImageBuilder::Dx10(DXGI_FORMAT_AI44, DIM_2D, 4, 4, 1).Pixels(16).Build(),
         NOT_SUPPORTED},
        {"Dx10FormatUnknown", DdsImageBuilder::Dx10(0, DIM_2D, 4, 4, 1).Pixels(64).Build(), NOT_SUPPORTED},
        {"Dx10FormatOutOfRange", DdsImageBuilder::Dx10(116, DIM_2D, 4, 4, 1).Pixels(64).Build(),
         NOT_SUPPORTED},
        {"Dx10BufferDimension", DdsImageBuilder::Dx10(FORMAT_BC1, 1, 4, 4, 1).Pixels(8).Build(),
         NOT_SUPPORTED},
        {"Dx10DimensionOutOfRange", DdsImageBuilder::Dx10(FORMAT_BC1, 77, 4, 4, 1).Pixels(8).Build(),
         NOT_SUPPORTED},
        {"Dx10ArraySizeZero", DdsImageBuilder::Dx10(FORMAT_BC1, DIM_2D, 4, 4, 0).Pixels(8).Build(),
         INVALID_DATA},
        {"Dx10OneDimensionalTaller",
         DdsImageBuilder::Dx10(FORMAT_RGBA32F, DIM_1D, 4, 2, 1).Pixels(128).Build(), INVALID_DATA},
        {"Dx10OneDimensionalHeightIgnored",
         [] {
             // At 4 texels of 16 bytes, 64 bytes is exactly one row. Clearing the height flag
             // makes the header's height of 7 be ignored, while the taller case above keeps the
             // flag and is refused.
             DdsImageBuilder image = DdsImageBuilder::Dx10(FORMAT_RGBA32F, DIM_1D, 4, 7, 1).Pixels(64);
             image.header.flags &= ~DDS_HEADER_FLAGS_HEIGHT;
             return image.Build();
         }(),
         REACHES_DEVICE},
        {"Dx10VolumeWithoutFlag", DdsImageBuilder::Dx10(FORMAT_BC1, DIM_3D, 4, 4, 1).Pixels(8).Build(),
         INVALID_DATA},
        {"Dx10VolumeArray", Volume(DdsImageBuilder::Dx10(FORMAT_BC1, DIM_3D, 4, 4, 2), 1).Pixels(16).Build(),
         NOT_SUPPORTED},

        // Sizes beyond Direct3D's limits, and sizes whose byte counts overflow 32 bits or more.
        {"WidthAbove16384", Dxt1(16385, 4).Pixels(4097 * 8).Build(), NOT_SUPPORTED},
        {"HugeWidthAndHeight", Dxt1(0xFFFFFFFF, 0xFFFFFFFF).Pixels(64).Build(), NOT_SUPPORTED},
        {"Dx10ArrayAbove2048", DdsImageBuilder::Dx10(FORMAT_BC1, DIM_2D, 4, 4, 2049).Pixels(64).Build(),
         NOT_SUPPORTED},
        // 0x2AAAAAAB cubes are 0x100000002 faces: 2 once wrapped to 32 bits.
        {"Dx10CubeArrayWrappingTo2",
         WithDx10Misc(DdsImageBuilder::Dx10(FORMAT_BC1, DIM_2D, 4, 4, 0x2AAAAAAB),
                      DDS_RESOURCE_MISC_TEXTURECUBE)
             .Pixels(12 * 8)
             .Build(),
         NOT_SUPPORTED},
        {"Dx10CubeArrayAbove2048Faces",
         WithDx10Misc(DdsImageBuilder::Dx10(FORMAT_BC1, DIM_2D, 4, 4, 342), DDS_RESOURCE_MISC_TEXTURECUBE)
             .Pixels(64)
             .Build(),
         NOT_SUPPORTED},
        {"Dx10HugeArrayWithinLimits",
         DdsImageBuilder::Dx10(FORMAT_RGBA32F, DIM_2D, 16384, 16384, 2048).Mips(15).Pixels(64).Build(),
         END_OF_FILE},
        {"Dx10OneDimensionalHugeArray",
         DdsImageBuilder::Dx10(FORMAT_RGBA32F, DIM_1D, 16384, 1, 2048).Mips(15).Pixels(64).Build(),
         END_OF_FILE},
        {"Dx10OneDimensionalTooWide",
         DdsImageBuilder::Dx10(FORMAT_RGBA32F, DIM_1D, 16385, 1, 1).Pixels(64).Build(), NOT_SUPPORTED},
        {"VolumeAtLimits",
         Volume(DdsImageBuilder::Dx10(FORMAT_RGBA32F, DIM_3D, 2048, 2048, 1), 2048)
             .Mips(12)
             .Pixels(64)
             .Build(),
         END_OF_FILE},
        {"VolumeTooDeep", Volume(Dxt1(4, 4), 2049).Pixels(64).Build(), NOT_SUPPORTED},
        {"VolumeHugeDepth", Volume(Dxt1(4, 4), 0xFFFFFFFF).Pixels(64).Build(), NOT_SUPPORTED},
    };
}

// Found by gtest through argument-dependent lookup. It prints a case as its name and byte count
// instead of dumping the whole image vector.
void PrintTo(const MalformedCase& c, std::ostream* os) {
    *os << c.name << " (" << c.image.size() << " bytes)";
}

class DdsMalformedTest : public testing::TestWithParam<MalformedCase> {};

TEST_P(DdsMalformedTest, IsAnsweredWithItsResult) {
    EXPECT_EQ(Load(GetParam().image), GetParam().expected);
}

// Every image is built once, when the suite is instantiated. The name generator reuses each case
// name, so names must stay unique.
INSTANTIATE_TEST_SUITE_P(Dds, DdsMalformedTest, testing::ValuesIn(MalformedCases()),
                         [](const testing::TestParamInfo<MalformedCase>& info) { return info.param.name; });

// The bytes each subresource takes, in order: elements, then their levels from the largest.
TEST(DdsInitData, PointsEachLevelOfEachElementIntoTheData) {
    // A 4x4 RGBA8 texture with 3 mips and 2 array elements. The levels take 64, 16 and 4 bytes, so
    // each element takes 84 and the data 168.
    std::vector<uint8_t> data(2 * (64 + 16 + 4));
    std::vector<D3D11_SUBRESOURCE_DATA> records(6);
    size_t twidth, theight, tdepth, skipMip;
    // With a maximum size of 0 no level is skipped (skipMip 0), and the reported size is that of
    // the top level.
    ASSERT_EQ(FillDdsInitData(4, 4, 1, 3, 2, DXGI_FORMAT_R8G8B8A8_UNORM, 0, data.size(), data.data(), twidth,
                              theight, tdepth, skipMip, records.data()),
              S_OK);
    EXPECT_EQ(twidth, 4u);
    EXPECT_EQ(theight, 4u);
    EXPECT_EQ(tdepth, 1u);
    EXPECT_EQ(skipMip, 0u);
    // The second element starts at 84. Its levels then follow at 84 + 64 = 148 and 148 + 16 = 164.
    // Pitches are width × 4 bytes, and slice pitches are pitch × height.
    const size_t offsets[] = {0, 64, 80, 84, 148, 164};
    const UINT pitches[] = {16, 8, 4, 16, 8, 4};
    const UINT slices[] = {64, 16, 4, 64, 16, 4};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(records[i].pSysMem, data.data() + offsets[i]) << "subresource " << i;
        EXPECT_EQ(records[i].SysMemPitch, pitches[i]) << "subresource " << i;
        EXPECT_EQ(records[i].SysMemSlicePitch, slices[i]) << "subresource " << i;
    }
}

TEST(DdsInitData, LevelsAboveTheMaximumSizeAreSkipped) {
    // 8x8x2, 4x4x1, 2x2x1, 1x1x1 of 4-byte pixels.
    std::vector<uint8_t> data(8 * 8 * 4 * 2 + 4 * 4 * 4 + 2 * 2 * 4 + 4);
    std::vector<D3D11_SUBRESOURCE_DATA> records(4);
    size_t twidth, theight, tdepth, skipMip;
    // A maximum size of 4 skips the 8x8x2 level of 512 bytes. Filling therefore starts at byte 512
    // with 4x4x1, and the third record points past 64 + 16 more bytes.
    ASSERT_EQ(FillDdsInitData(8, 8, 2, 4, 1, DXGI_FORMAT_R8G8B8A8_UNORM, 4, data.size(), data.data(), twidth,
                              theight, tdepth, skipMip, records.data()),
              S_OK);
    EXPECT_EQ(skipMip, 1u);
    EXPECT_EQ(twidth, 4u);
    EXPECT_EQ(theight, 4u);
    EXPECT_EQ(tdepth, 1u);
    EXPECT_EQ(records[0].pSysMem, data.data() + 512);
    EXPECT_EQ(records[2].pSysMem, data.data() + 512 + 64 + 16);

    // No level fits: nothing to make a texture of.
    EXPECT_EQ(FillDdsInitData(8, 8, 1, 2, 1, DXGI_FORMAT_R8G8B8A8_UNORM, 2, data.size(), data.data(), twidth,
                              theight, tdepth, skipMip, records.data()),
              E_FAIL);
}

TEST(DdsInitData, SurfaceBeyond32BitPitchesIsRefused) {
    // A 16384 x 16384 RGBA32F surface is 4 GiB, more than a 32-bit slice pitch holds. The size claimed for
    // the data is never used to read it: the surface is refused before any pointer into it is made.
    uint8_t data[16] = {};
    D3D11_SUBRESOURCE_DATA record{};
    size_t twidth, theight, tdepth, skipMip;
    // 16384 × 16384 × 16 bytes is 2^32, one past what a UINT holds. The claimed 5 GiB only gets
    // the request past any size check on the data. E_OUTOFMEMORY is what the call returns for it.
    EXPECT_EQ(FillDdsInitData(16384, 16384, 1, 1, 1, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, size_t(5) << 30, data,
                              twidth, theight, tdepth, skipMip, &record),
              E_OUTOFMEMORY);
}

TEST(DdsInitData, NullPointersAreRefused) {
    uint8_t data[8] = {};
    D3D11_SUBRESOURCE_DATA record{};
    size_t twidth, theight, tdepth, skipMip;
    // Each call passes a null for exactly one pointer: the data in the first call, the record
    // array in the second.
    EXPECT_EQ(FillDdsInitData(4, 4, 1, 1, 1, DXGI_FORMAT_BC1_UNORM, 0, 8, nullptr, twidth, theight, tdepth,
                              skipMip, &record),
              E_POINTER);
    EXPECT_EQ(FillDdsInitData(4, 4, 1, 1, 1, DXGI_FORMAT_BC1_UNORM, 0, 8, data, twidth, theight, tdepth,
                              skipMip, nullptr),
              E_POINTER);
}

TEST(DdsLoader, NullDeviceDataOrOutputsAreInvalidArguments) {
    const std::vector<uint8_t> image = Dxt1(4, 4).Pixels(8).Build();
    // Sentinel values that no call would write, so the expectations below show that the outputs
    // were reset even though the call failed.
    ID3D11Resource* texture = reinterpret_cast<ID3D11Resource*>(0x1);
    ID3D11ShaderResourceView* view = reinterpret_cast<ID3D11ShaderResourceView*>(0x1);
    DDS_ALPHA_MODE mode = DDS_ALPHA_MODE_CUSTOM;
    // With a null device the call returns E_INVALIDARG. It still sets texture and view to null and
    // the alpha mode to UNKNOWN.
    EXPECT_EQ(CreateDDSTextureFromMemory(nullptr, image.data(), image.size(), &texture, &view, 0, &mode),
              E_INVALIDARG);
    EXPECT_EQ(texture, nullptr);
    EXPECT_EQ(view, nullptr);
    EXPECT_EQ(mode, DDS_ALPHA_MODE_UNKNOWN);
    // The file entry point is expected to give E_INVALIDARG for a null device as well.
    EXPECT_EQ(CreateDDSTextureFromFile(nullptr, L"image.dds", &texture, &view), E_INVALIDARG);
}

} // namespace
