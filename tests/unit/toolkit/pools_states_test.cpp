// Resource pools shared per key, the sprite batch's common states, and the toolkit's exception.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>

#include "ComException.h"
#include "CommonStates.h"
#include "SharedResourcePool.h"
#include "com_holder.h"
#include "d3d11_device_fixture.h"
#include "scoped_setting.h"

using namespace Toolkit;

namespace {

// Shared by both pool tests. Each test leaves it at 0 once its locals are destroyed, and the
// counts below depend on starting from 0.
int livingSets = 0;

// A resource set that counts its instances; key 13 cannot be made.
struct CountedSet {
    // The key is checked before the count is raised, so a constructor that throws leaves
    // livingSets unchanged.
    explicit CountedSet(int* key) : key(key) {
        if (*key == 13) {
            throw std::runtime_error("cannot make 13");
        }
        ++livingSets;
    }
    ~CountedSet() { --livingSets; }
    int* key;
};

TEST(SharedResourcePool, OneSetPerKeyWhileHeldAndANewOneAfter) {
    SharedResourcePool<int*, CountedSet> pool;
    int first = 1;
    int second = 2;
    {
        // Two requests for one key while the first is held yield the same set; another key yields
        // a second set. Leaving the scope drops the count to 0, so the pool keeps no set alive
        // once every holder has released it.
        auto a = pool.GetOrCreate(&first);
        auto b = pool.GetOrCreate(&first);
        auto other = pool.GetOrCreate(&second);
        EXPECT_EQ(a.get(), b.get());
        EXPECT_NE(a.get(), other.get());
        EXPECT_EQ(a->key, &first);
        EXPECT_EQ(livingSets, 2);
    }
    EXPECT_EQ(livingSets, 0);
    auto again = pool.GetOrCreate(&first);
    EXPECT_EQ(livingSets, 1);
    EXPECT_EQ(again->key, &first);

    // A set outlives its pool; its release then finds the map still there.
    auto pool2 = std::make_unique<SharedResourcePool<int*, CountedSet>>();
    auto survivor = pool2->GetOrCreate(&second);
    pool2.reset();
    survivor.reset();
    EXPECT_EQ(livingSets, 1);
}

TEST(SharedResourcePool, AThrowingConstructorLeavesNothing) {
    SharedResourcePool<int*, CountedSet> pool;
    int bad = 13;
    // After the throw no set is counted. The key is then used again with a value of 14, and its
    // set can be made.
    EXPECT_THROW(pool.GetOrCreate(&bad), std::runtime_error);
    EXPECT_EQ(livingSets, 0);
    bad = 14; // the same key can be made once its constructor succeeds
    auto made = pool.GetOrCreate(&bad);
    EXPECT_EQ(livingSets, 1);
}

TEST(ComException, TextCarriesTheResultInUpperCaseHex) {
    // The text is the fixed prefix followed by the HRESULT as eight upper-case hex digits. A copy
    // keeps both the text and the result.
    EXPECT_STREQ(com_exception(E_FAIL).what(), "Failure with HRESULT of 80004005");
    const com_exception outOfMemory(E_OUTOFMEMORY);
    const com_exception copy = outOfMemory;
    EXPECT_STREQ(copy.what(), "Failure with HRESULT of 8007000E");
    EXPECT_EQ(copy.get_result(), E_OUTOFMEMORY);
    EXPECT_THROW(ThrowIfFailed(E_INVALIDARG), com_exception);
    // S_FALSE is a success code, so ThrowIfFailed does not throw for it.
    EXPECT_NO_THROW(ThrowIfFailed(S_FALSE));
}

using CommonStatesTest = D3D11DeviceTest;

TEST_F(CommonStatesTest, TheFourStatesHaveTheirDescriptionsAndAreMadeOncePerDevice) {
    // Two CommonStates objects on one device return identical pointers for each state. This shows
    // that the states are shared per device rather than per object.
    CommonStates states(device);
    CommonStates other(device);

    ID3D11BlendState* blend = states.AlphaBlend();
    EXPECT_EQ(other.AlphaBlend(), blend);
    D3D11_BLEND_DESC blendDesc{};
    blend->GetDesc(&blendDesc);
    EXPECT_FALSE(blendDesc.AlphaToCoverageEnable);
    EXPECT_FALSE(blendDesc.IndependentBlendEnable); // targets 1 to 7 follow target 0
    const D3D11_RENDER_TARGET_BLEND_DESC& target = blendDesc.RenderTarget[0];
    EXPECT_TRUE(target.BlendEnable);
    // Source weight ONE with destination weight INV_SRC_ALPHA, on both colour and alpha, is
    // blending for premultiplied alpha.
    EXPECT_EQ(target.SrcBlend, D3D11_BLEND_ONE);
    EXPECT_EQ(target.DestBlend, D3D11_BLEND_INV_SRC_ALPHA);
    EXPECT_EQ(target.BlendOp, D3D11_BLEND_OP_ADD);
    EXPECT_EQ(target.SrcBlendAlpha, D3D11_BLEND_ONE);
    EXPECT_EQ(target.DestBlendAlpha, D3D11_BLEND_INV_SRC_ALPHA);
    EXPECT_EQ(target.BlendOpAlpha, D3D11_BLEND_OP_ADD);
    EXPECT_EQ(target.RenderTargetWriteMask, D3D11_COLOR_WRITE_ENABLE_ALL);

    ID3D11DepthStencilState* depth = states.DepthNone();
    EXPECT_EQ(other.DepthNone(), depth);
    D3D11_DEPTH_STENCIL_DESC depthDesc{};
    depth->GetDesc(&depthDesc);
    // Field by field: the padding after the stencil masks holds whatever the stack held.
    EXPECT_FALSE(depthDesc.DepthEnable);
    EXPECT_EQ(depthDesc.DepthWriteMask, D3D11_DEPTH_WRITE_MASK_ZERO);
    EXPECT_EQ(depthDesc.DepthFunc, D3D11_COMPARISON_LESS_EQUAL);
    EXPECT_FALSE(depthDesc.StencilEnable);
    EXPECT_EQ(depthDesc.StencilReadMask, 0xFF);
    EXPECT_EQ(depthDesc.StencilWriteMask, 0xFF);
    for (const D3D11_DEPTH_STENCILOP_DESC& face : {depthDesc.FrontFace, depthDesc.BackFace}) {
        EXPECT_EQ(face.StencilFailOp, D3D11_STENCIL_OP_KEEP);
        EXPECT_EQ(face.StencilDepthFailOp, D3D11_STENCIL_OP_KEEP);
        EXPECT_EQ(face.StencilPassOp, D3D11_STENCIL_OP_KEEP);
        EXPECT_EQ(face.StencilFunc, D3D11_COMPARISON_ALWAYS);
    }

    ID3D11RasterizerState* rasterizer = states.CullCounterClockwise();
    EXPECT_EQ(other.CullCounterClockwise(), rasterizer);
    D3D11_RASTERIZER_DESC rasterizerDesc{};
    rasterizer->GetDesc(&rasterizerDesc);
    // Given in the struct's field order: fill, cull, FrontCounterClockwise, DepthBias,
    // DepthBiasClamp, SlopeScaledDepthBias, DepthClipEnable, ScissorEnable, MultisampleEnable,
    // AntialiasedLineEnable. memcmp compares the whole struct at once.
    const D3D11_RASTERIZER_DESC expectedRasterizer{
        D3D11_FILL_SOLID, D3D11_CULL_BACK, FALSE, 0, 0.0f, 0.0f, TRUE, FALSE, TRUE, FALSE};
    EXPECT_EQ(std::memcmp(&rasterizerDesc, &expectedRasterizer, sizeof rasterizerDesc), 0);

    ID3D11SamplerState* sampler = states.LinearClamp();
    EXPECT_EQ(other.LinearClamp(), sampler);
    D3D11_SAMPLER_DESC samplerDesc{};
    sampler->GetDesc(&samplerDesc);
    // MaxAnisotropy is 16 at the fixture's default feature level, and MaxLOD is left unbounded.
    const D3D11_SAMPLER_DESC expectedSampler{D3D11_FILTER_MIN_MAG_MIP_LINEAR,
                                             D3D11_TEXTURE_ADDRESS_CLAMP,
                                             D3D11_TEXTURE_ADDRESS_CLAMP,
                                             D3D11_TEXTURE_ADDRESS_CLAMP,
                                             0.0f,
                                             16,
                                             D3D11_COMPARISON_NEVER,
                                             {0.0f, 0.0f, 0.0f, 0.0f},
                                             0.0f,
                                             D3D11_FLOAT32_MAX};
    EXPECT_EQ(std::memcmp(&samplerDesc, &expectedSampler, sizeof samplerDesc), 0);
}

TEST_F(CommonStatesTest, AFailedCreationThrowsAndIsTriedAgain) {
    CommonStates states(device);
    {
        // While this setting is in scope, the test expects creating the depth-stencil state to
        // fail with E_FAIL, and DepthNone to throw that result as a com_exception.
        ScopedSetting failing("KEST_SIM_D3D11_FAIL", "CreateDepthStencilState");
        try {
            states.DepthNone();
            ADD_FAILURE() << "no exception";
        } catch (const com_exception& e) {
            EXPECT_EQ(e.get_result(), E_FAIL);
        }
    }
    // Once the setting is gone, the same CommonStates object succeeds, so the earlier failure was
    // not kept.
    EXPECT_NE(states.DepthNone(), nullptr);
}

class CommonStatesLevel91Test : public D3D11DeviceTest {
protected:
    CommonStatesLevel91Test() : D3D11DeviceTest({D3D_FEATURE_LEVEL_9_1}, 0) {}
};

// At feature level 9_1 the sampler's MaxAnisotropy is 2, not the 16 seen at the default level.
TEST_F(CommonStatesLevel91Test, SamplerAnisotropyIsTwoAtLevel91) {
    CommonStates states(device);
    D3D11_SAMPLER_DESC desc{};
    states.LinearClamp()->GetDesc(&desc);
    EXPECT_EQ(desc.MaxAnisotropy, 2u);
}

} // namespace
