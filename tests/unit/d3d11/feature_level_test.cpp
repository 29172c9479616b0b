// Devices of the lower feature levels: the level granted for the caller's list, and that level's texture
// sizes.
#include <d3d11.h>
#include <gtest/gtest.h>

#include "com_holder.h"
#include "validation_guard.h"

namespace {

// One device request per case: the level list passed to creation, the level expected back, and the
// texture limits that level should enforce.
struct LevelCase {
    const char* what;
    std::vector<D3D_FEATURE_LEVEL> asked;
    D3D_FEATURE_LEVEL granted;
    UINT largest2D;   // the largest square texture allowed
    UINT largestCube; // the largest cube face allowed
    // Largest width of a 3D texture, which Make3D sets while keeping height and depth at 1.
    UINT largest3D;
    // Whether a plain 2D texture may have more than one array slice.
    bool arrays;
};

// Each granted level is the first entry of its list that the device takes. The unknown value ahead
// of 10_1 is skipped, and 11_0 wins over a later 9_1.
const LevelCase kLevels[] = {
    {"9_1 alone", {D3D_FEATURE_LEVEL_9_1}, D3D_FEATURE_LEVEL_9_1, 2048, 512, 256, false},
    {"9_3 before 9_1",
     {D3D_FEATURE_LEVEL_9_3, D3D_FEATURE_LEVEL_9_1},
     D3D_FEATURE_LEVEL_9_3,
     4096,
     4096,
     256,
     false},
    {"10_0 first",
     {D3D_FEATURE_LEVEL_10_0, D3D_FEATURE_LEVEL_11_0},
     D3D_FEATURE_LEVEL_10_0,
     8192,
     8192,
     2048,
     true},
    {"10_1 after an unknown level",
     {static_cast<D3D_FEATURE_LEVEL>(0xc000), D3D_FEATURE_LEVEL_10_1},
     D3D_FEATURE_LEVEL_10_1,
     8192,
     8192,
     2048,
     true},
    {"11_0 before 9_1",
     {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_9_1},
     D3D_FEATURE_LEVEL_11_0,
     16384,
     16384,
     2048,
     true},
};

// Describes a square single-mip R8 texture; with cube set, arraySize counts faces.
HRESULT Make2D(ID3D11Device* device, UINT size, UINT arraySize, bool cube) {
    D3D11_TEXTURE2D_DESC desc{size,
                              size,
                              1,
                              arraySize,
                              DXGI_FORMAT_R8_UNORM,
                              {1, 0},
                              D3D11_USAGE_DEFAULT,
                              D3D11_BIND_SHADER_RESOURCE,
                              0,
                              cube ? UINT(D3D11_RESOURCE_MISC_TEXTURECUBE) : 0u};
    return device->CreateTexture2D(&desc, nullptr, nullptr); // validation only
}

HRESULT Make3D(ID3D11Device* device, UINT size) {
    D3D11_TEXTURE3D_DESC desc{
        size, 1, 1, 1, DXGI_FORMAT_R8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
    // A null output pointer here too, so only validation runs.
    return device->CreateTexture3D(&desc, nullptr, nullptr);
}

} // namespace

TEST(D3D11FeatureLevels, TheFirstGrantedLevelOfTheListBringsItsTextureLimits) {
    for (const LevelCase& c : kLevels) {
        SCOPED_TRACE(c.what);
        Com<ID3D11Device> device;
        D3D_FEATURE_LEVEL level{};
        ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, c.asked.data(),
                                    static_cast<UINT>(c.asked.size()), D3D11_SDK_VERSION, &device, &level,
                                    nullptr),
                  S_OK);
        EXPECT_EQ(level, c.granted);
        EXPECT_EQ(device->GetFeatureLevel(), c.granted);

        // With no texture asked for, a description that passes validation returns S_FALSE rather
        // than S_OK. At 9_1, 2048 passes and 4096 fails.
        EXPECT_EQ(Make2D(device, c.largest2D, 1, false), S_FALSE);
        EXPECT_EQ(Make2D(device, c.largest2D * 2, 1, false), E_INVALIDARG);
        // Six faces make one cube; for 9_1, faces of 512 pass and faces of 1024 fail.
        EXPECT_EQ(Make2D(device, c.largestCube, 6, true), S_FALSE);
        EXPECT_EQ(Make2D(device, c.largestCube * 2, 6, true), E_INVALIDARG);
        EXPECT_EQ(Make3D(device, c.largest3D), S_FALSE);
        EXPECT_EQ(Make3D(device, c.largest3D * 2), E_INVALIDARG);
        // A 16x16 texture with two slices, which the 9_x levels are expected to refuse.
        EXPECT_EQ(Make2D(device, 16, 2, false), c.arrays ? S_FALSE : E_INVALIDARG);
    }
    ExpectNoValidationMessages();
}
