// States, shaders and input layouts are shared as Direct3D shares them, and the pipelines made of them leave
// the cache with them.
#include <cstring>
#include <string>

#include "d3d11_fixture.h"
#include "kest_platform/d3d11_statistics.h"

namespace {

// One source compiled twice: `main` as a vertex shader that passes POSITION through, and `PShader`
// as a pixel shader returning a fixed colour; the vertex bytecode also serves the input layouts
// and the wrong-stage check below.
const char* const kProgram = R"(
float4 main(float4 position : POSITION) : SV_POSITION { return position; }
float4 PShader(float4 position : SV_POSITION) : SV_TARGET { return float4(1.0, 0.5, 0.25, 1.0); }
)";

} // namespace

// Each pair made from equal descriptions or equal bytecode must come back as the same pointer, and
// a change to a single field must give a distinct object.
TEST_F(D3D11Test, EqualDescriptionsAndBytecodeGiveTheLiveObject) {
    D3D11_BLEND_DESC blend{};
    blend.RenderTarget[0] = {TRUE,
                             D3D11_BLEND_SRC_ALPHA,
                             D3D11_BLEND_INV_SRC_ALPHA,
                             D3D11_BLEND_OP_ADD,
                             D3D11_BLEND_ONE,
                             D3D11_BLEND_ZERO,
                             D3D11_BLEND_OP_ADD,
                             D3D11_COLOR_WRITE_ENABLE_ALL};
    D3D11_BLEND_DESC otherBlend = blend;
    // Only target 0's write mask differs, so the cache key has to include the mask for `other` to
    // be a separate object.
    otherBlend.RenderTarget[0].RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_RED;
    // The padding after each target's write mask and the depth-stencil masks differs between the copies.
    D3D11_BLEND_DESC blendA;
    D3D11_BLEND_DESC blendB;
    // Zero fill versus 0xab fill: every byte not set field by field below differs, so `first ==
    // second` holds only if equality is decided per field, not by comparing the structs' raw
    // bytes.
    std::memset(static_cast<void*>(&blendA), 0x00, sizeof(blendA));
    std::memset(static_cast<void*>(&blendB), 0xab, sizeof(blendB));
    blendA.AlphaToCoverageEnable = blendB.AlphaToCoverageEnable = blend.AlphaToCoverageEnable;
    blendA.IndependentBlendEnable = blendB.IndependentBlendEnable = blend.IndependentBlendEnable;
    // All eight targets are copied; `blend{}` left targets 1 to 7 zeroed, so they match in every
    // field but differ in padding.
    for (int i = 0; i < 8; ++i) {
        for (D3D11_RENDER_TARGET_BLEND_DESC* target : {&blendA.RenderTarget[i], &blendB.RenderTarget[i]}) {
            target->BlendEnable = blend.RenderTarget[i].BlendEnable;
            target->SrcBlend = blend.RenderTarget[i].SrcBlend;
            target->DestBlend = blend.RenderTarget[i].DestBlend;
            target->BlendOp = blend.RenderTarget[i].BlendOp;
            target->SrcBlendAlpha = blend.RenderTarget[i].SrcBlendAlpha;
            target->DestBlendAlpha = blend.RenderTarget[i].DestBlendAlpha;
            target->BlendOpAlpha = blend.RenderTarget[i].BlendOpAlpha;
            target->RenderTargetWriteMask = blend.RenderTarget[i].RenderTargetWriteMask;
        }
    }
    Com<ID3D11BlendState> first;
    Com<ID3D11BlendState> second;
    Com<ID3D11BlendState> other;
    ASSERT_EQ(device->CreateBlendState(&blendA, &first), S_OK);
    ASSERT_EQ(device->CreateBlendState(&blendB, &second), S_OK);
    ASSERT_EQ(device->CreateBlendState(&otherBlend, &other), S_OK);
    EXPECT_EQ(first.get(), second.get());
    EXPECT_NE(first.get(), other.get());
    // Two application references to one object.
    first->AddRef();
    EXPECT_EQ(first->Release(), 2u);

    // Built once and created twice from the same struct, so only the shared-object path can make
    // the two pointers equal.
    const D3D11_DEPTH_STENCIL_DESC depth{
        FALSE, D3D11_DEPTH_WRITE_MASK_ZERO, D3D11_COMPARISON_ALWAYS, FALSE, 0xff, 0xff, {}, {}};
    Com<ID3D11DepthStencilState> depthA;
    Com<ID3D11DepthStencilState> depthB;
    ASSERT_EQ(device->CreateDepthStencilState(&depth, &depthA), S_OK);
    ASSERT_EQ(device->CreateDepthStencilState(&depth, &depthB), S_OK);
    EXPECT_EQ(depthA.get(), depthB.get());

    D3D11_RASTERIZER_DESC raster{
        D3D11_FILL_SOLID, D3D11_CULL_NONE, FALSE, 0, 0, 0, TRUE, FALSE, FALSE, FALSE};
    Com<ID3D11RasterizerState> rasterA;
    Com<ID3D11RasterizerState> rasterB;
    Com<ID3D11RasterizerState> rasterOther;
    ASSERT_EQ(device->CreateRasterizerState(&raster, &rasterA), S_OK);
    ASSERT_EQ(device->CreateRasterizerState(&raster, &rasterB), S_OK);
    // A single changed field, ScissorEnable, must give a new object.
    raster.ScissorEnable = TRUE;
    ASSERT_EQ(device->CreateRasterizerState(&raster, &rasterOther), S_OK);
    EXPECT_EQ(rasterA.get(), rasterB.get());
    EXPECT_NE(rasterA.get(), rasterOther.get());

    Com<ID3D11SamplerState> samplerA;
    Com<ID3D11SamplerState> samplerB;
    ASSERT_EQ(device->CreateSamplerState(&kPointClampSampler, &samplerA), S_OK);
    ASSERT_EQ(device->CreateSamplerState(&kPointClampSampler, &samplerB), S_OK);
    EXPECT_EQ(samplerA.get(), samplerB.get());

    const auto vsCode = Compile(kProgram, "main", "vs_4_0");
    const auto psCode = Compile(kProgram, "PShader", "ps_4_0");
    Com<ID3D11VertexShader> vsA;
    Com<ID3D11VertexShader> vsB;
    Com<ID3D11PixelShader> psA;
    Com<ID3D11PixelShader> psB;
    ASSERT_EQ(device->CreateVertexShader(vsCode.data(), vsCode.size(), nullptr, &vsA), S_OK);
    ASSERT_EQ(device->CreateVertexShader(vsCode.data(), vsCode.size(), nullptr, &vsB), S_OK);
    ASSERT_EQ(device->CreatePixelShader(psCode.data(), psCode.size(), nullptr, &psA), S_OK);
    ASSERT_EQ(device->CreatePixelShader(psCode.data(), psCode.size(), nullptr, &psB), S_OK);
    EXPECT_EQ(vsA.get(), vsB.get());
    EXPECT_EQ(psA.get(), psB.get());
    // Vertex bytecode given as a pixel shader is refused, shared or not.
    Com<ID3D11PixelShader> wrongStage;
    // The same bytes already live as `vsA`, so a lookup keyed on bytecode alone must not hand that
    // shader back as a pixel shader.
    EXPECT_EQ(device->CreatePixelShader(vsCode.data(), vsCode.size(), nullptr, &wrongStage), E_INVALIDARG);

    Com<ID3D11InputLayout> layoutA;
    Com<ID3D11InputLayout> layoutB;
    Com<ID3D11InputLayout> layoutOther;
    ASSERT_EQ(device->CreateInputLayout(kVertexLayout, 5, vsCode.data(), vsCode.size(), &layoutA), S_OK);
    ASSERT_EQ(device->CreateInputLayout(kVertexLayout, 5, vsCode.data(), vsCode.size(), &layoutB), S_OK);
    // The first two elements of `kVertexLayout` instead of five: a different element count must
    // give a different layout even with the same bytecode.
    ASSERT_EQ(device->CreateInputLayout(kVertexLayout, 2, vsCode.data(), vsCode.size(), &layoutOther), S_OK);
    EXPECT_EQ(layoutA.get(), layoutB.get());
    EXPECT_NE(layoutA.get(), layoutOther.get());

    // Once every reference is gone the object is too, and the same description makes a working new one.
    const size_t live = kest::platform::SharedObjectCount(device);
    rasterA.Reset();
    rasterB.Reset();
    // Only after both references go does the count drop, and by exactly one, since `rasterOther`
    // is still held.
    EXPECT_EQ(kest::platform::SharedObjectCount(device), live - 1);
    // Back to the description the released object had, so creating it again must add a fresh
    // entry, bringing the count back to `live`.
    raster.ScissorEnable = FALSE;
    ASSERT_EQ(device->CreateRasterizerState(&raster, &rasterA), S_OK);
    D3D11_RASTERIZER_DESC made{};
    // The new object reports the requested description, so it is a working state and not a
    // leftover of the freed one.
    rasterA->GetDesc(&made);
    EXPECT_EQ(made.CullMode, D3D11_CULL_NONE);
    EXPECT_EQ(kest::platform::SharedObjectCount(device), live);
}
