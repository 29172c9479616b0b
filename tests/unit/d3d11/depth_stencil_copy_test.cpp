// Direct3D's depth-stencil texels and the planes the device copies, converted both ways, on a device that
// stores D24_UNORM_S8_UINT as it is and on one that stores it as D32_SFLOAT_S8_UINT (which the device tests,
// on a driver that has D24S8, never reach).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "depth_stencil_copy.h"

namespace {

using kest::d3d11::DepthStencilCopy;
using kest::d3d11::GetFormatInfo;

uint32_t BitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

struct PlaneCase {
    const char* name;
    DXGI_FORMAT format;
    VkFormat deviceFormat;
    std::vector<uint8_t> texels; // two texels as Direct3D lays them out
    uint32_t depth[2];           // the depth plane's words
    uint8_t stencil[2];
};

std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> bytes(words.size() * 4);
    std::memcpy(bytes.data(), words.begin(), bytes.size());
    return bytes;
}

// Two 64-bit texels: the float depth, then the stencil byte and 24 zero bits.
std::vector<uint8_t> D32S8X24(float first, uint8_t firstStencil, float second, uint8_t secondStencil) {
    return Words({BitsOf(first), firstStencil, BitsOf(second), secondStencil});
}

const PlaneCase kPlaneCases[] = {
    {"D24S8",
     DXGI_FORMAT_D24_UNORM_S8_UINT,
     VK_FORMAT_D24_UNORM_S8_UINT,
     Words({0x7fffffff, 0x80123456}),
     {0x00ffffff, 0x00123456},
     {0x7f, 0x80}},
    {"D24S8StoredAsD32S8",
     DXGI_FORMAT_D24_UNORM_S8_UINT,
     VK_FORMAT_D32_SFLOAT_S8_UINT,
     Words({0x7fffffff, 0xab000000}),
     {BitsOf(1.0f), BitsOf(0.0f)},
     {0x7f, 0xab}},
    {"R24G8TypelessStoredAsD32S8",
     DXGI_FORMAT_R24G8_TYPELESS,
     VK_FORMAT_D32_SFLOAT_S8_UINT,
     Words({0x01800000, 0xff400000}),
     {BitsOf(float(0x800000 / 16777215.0)), BitsOf(float(0x400000 / 16777215.0))},
     {0x01, 0xff}},
    {"D32S8X24",
     DXGI_FORMAT_D32_FLOAT_S8X24_UINT,
     VK_FORMAT_D32_SFLOAT_S8_UINT,
     D32S8X24(0.25f, 0xab, 1.0f, 0x01),
     {BitsOf(0.25f), BitsOf(1.0f)},
     {0xab, 0x01}},
};

class DepthStencilPlanesTest : public testing::TestWithParam<PlaneCase> {};

TEST_P(DepthStencilPlanesTest, TexelsSplitIntoPlanesAndBack) {
    const PlaneCase& c = GetParam();
    const DepthStencilCopy copies(GetFormatInfo(c.format), c.deviceFormat);
    ASSERT_TRUE(copies.Splits());
    ASSERT_EQ(copies.BufferSize(c.texels.size()), 10u);
    std::vector<uint8_t> planes(10, 0xee);
    copies.ToBuffer(c.texels.data(), c.texels.size(), planes.data());
    std::vector<uint8_t> expected = Words({c.depth[0], c.depth[1]});
    expected.push_back(c.stencil[0]);
    expected.push_back(c.stencil[1]);
    EXPECT_EQ(planes, expected);
    std::vector<uint8_t> texels(c.texels.size(), 0xee);
    copies.FromBuffer(planes.data(), c.texels.size(), texels.data());
    EXPECT_EQ(texels, c.texels);
}

INSTANTIATE_TEST_SUITE_P(Formats, DepthStencilPlanesTest, testing::ValuesIn(kPlaneCases),
                         [](const testing::TestParamInfo<PlaneCase>& info) { return info.param.name; });

// The device leaves the top 8 bits of a D24S8 depth word undefined: what it gives there never reaches the
// stencil of the texel.
TEST(DepthStencilPlanes, UndefinedBitsOfADepthWordAreDropped) {
    const DepthStencilCopy copies(GetFormatInfo(DXGI_FORMAT_D24_UNORM_S8_UINT), VK_FORMAT_D24_UNORM_S8_UINT);
    std::vector<uint8_t> planes = Words({0xcd123456});
    planes.push_back(0x01);
    uint32_t texel = 0;
    copies.FromBuffer(planes.data(), 4, reinterpret_cast<uint8_t*>(&texel));
    EXPECT_EQ(texel, 0x01123456u);
}

// Where D32_SFLOAT_S8_UINT stands in for D24S8, every 24-bit depth comes back as itself through the float
// the device holds.
TEST(DepthStencilPlanes, EveryD24DepthSurvivesTheFloatStandIn) {
    const DepthStencilCopy copies(GetFormatInfo(DXGI_FORMAT_D24_UNORM_S8_UINT), VK_FORMAT_D32_SFLOAT_S8_UINT);
    constexpr uint32_t kChunk = 1u << 16;
    std::vector<uint32_t> texels(kChunk);
    std::vector<uint8_t> planes(copies.BufferSize(kChunk * 4));
    std::vector<uint32_t> back(kChunk);
    uint32_t wrong = 0;
    for (uint32_t first = 0; first < (1u << 24); first += kChunk) {
        for (uint32_t i = 0; i < kChunk; ++i) {
            texels[i] = (first + i) | (i & 0xff) << 24;
        }
        copies.ToBuffer(reinterpret_cast<const uint8_t*>(texels.data()), kChunk * 4, planes.data());
        copies.FromBuffer(planes.data(), kChunk * 4, reinterpret_cast<uint8_t*>(back.data()));
        for (uint32_t i = 0; i < kChunk; ++i) {
            wrong += back[i] != texels[i] ? 1 : 0;
        }
    }
    EXPECT_EQ(wrong, 0u);
}

} // namespace
