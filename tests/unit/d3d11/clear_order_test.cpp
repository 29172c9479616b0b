// The context holds a clear until the subresource it covers is next used, and then carries it out as a pass's
// load operation or as a transfer command. Whichever it takes, every case reads back what a clear carried out
// at once would have left.
#include <algorithm>
#include <functional>
#include <string>

#include "d3d11_fixture.h"

namespace {

// The quads split the target at clip-space x = 0, which puts columns 0–7 on the left and 8–15 on
// the right. The cases probe one pixel on each side of that split.
constexpr UINT kWidth = 16;
constexpr UINT kHeight = 8;
// The clear colours are float RGBA in 0..1. The cases compare them against 8-bit read-backs such
// as kRed, so red {1, 0, 0, 1} reads back as bytes 255, 0, 0, 255.
constexpr float kRedClear[4] = {1, 0, 0, 1};
constexpr float kGreenClear[4] = {0, 1, 0, 1};
constexpr float kBlueClear[4] = {0, 0, 1, 1};

// ClearCase holds a function that takes the fixture by reference, so the fixture has to be
// declared before it is defined.
class ClearOrderTest;

// `name` becomes the test's name when the suite is instantiated, so each name must be unique and a
// valid identifier.
struct ClearCase {
    const char* name;
    std::function<void(ClearOrderTest&)> run;
};

// A 16x8 colour target, bound, with the colour program; a depth-stencil buffer of its size, bound by the
// cases that use it.
class ClearOrderTest : public D3D11Test, public testing::WithParamInterface<ClearCase> {
public:
    using D3D11DeviceTest::context;
    using D3D11DeviceTest::device;
    using D3D11DeviceTest::target;
    using D3D11DeviceTest::targetView;
    using D3D11Test::Draw;
    using D3D11Test::DrawSampling;
    using D3D11Test::Read;

    // The base SetUp has to run first, because it provides `device` and `context`. The
    // depth-stencil buffer is D24_UNORM_S8_UINT at the target's size and is created but not bound:
    // only cases that call BindTargets with `depthView` use it.
    void SetUp() override {
        D3D11Test::SetUp();
        BindTarget(kWidth, kHeight);
        D3D11_TEXTURE2D_DESC desc{kWidth,
                                  kHeight,
                                  1,
                                  1,
                                  DXGI_FORMAT_D24_UNORM_S8_UINT,
                                  {1, 0},
                                  D3D11_USAGE_DEFAULT,
                                  D3D11_BIND_DEPTH_STENCIL,
                                  0,
                                  0};
        ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &depth), S_OK);
        ASSERT_EQ(device->CreateDepthStencilView(depth, nullptr, &depthView), S_OK);
        BindProgram(kColourShader);
    }
    // The depth resources are released before the base TearDown runs, so none of them outlives
    // what the base tears down.
    void TearDown() override {
        depthView.Reset();
        depth.Reset();
        D3D11Test::TearDown();
    }

    // Only staging textures get CPU read access, which Map with D3D11_MAP_READ needs. Every other
    // usage gets none.
    Com<ID3D11Texture2D> MakeTexture(UINT width, UINT height, UINT mips, UINT layers, DXGI_FORMAT format,
                                     UINT bind, D3D11_USAGE usage = D3D11_USAGE_DEFAULT) {
        D3D11_TEXTURE2D_DESC desc{
            width,  height, mips,
            layers, format, {1, 0},
            usage,  bind,   usage == D3D11_USAGE_STAGING ? UINT(D3D11_CPU_ACCESS_READ) : 0U,
            0};
        Com<ID3D11Texture2D> texture;
        EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &texture), S_OK);
        return texture;
    }
    // A render target of R8G8B8A8_UNORM and its view; `bind` adds to D3D11_BIND_RENDER_TARGET.
    struct ColourTarget {
        Com<ID3D11Texture2D> texture;
        Com<ID3D11RenderTargetView> view;
    };
    ColourTarget MakeTarget(UINT width, UINT height, UINT bind = 0) {
        ColourTarget made{
            MakeTexture(width, height, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET | bind),
            {}};
        EXPECT_EQ(device->CreateRenderTargetView(made.texture, nullptr, &made.view), S_OK);
        return made;
    }
    // Binds exactly one colour view plus an optional depth-stencil view, replacing whatever was
    // bound before. Passing null for `depthStencil` unbinds depth.
    void BindTargets(ID3D11RenderTargetView* colour, ID3D11DepthStencilView* depthStencil) {
        ID3D11RenderTargetView* views[] = {colour};
        context->OMSetRenderTargets(1, views, depthStencil);
    }
    // Depth test LESS against the buffer; with `stencilRef` >= 0 also stencil EQUAL to it.
    void UseDepthStencil(int stencilRef) {
        D3D11_DEPTH_STENCIL_DESC desc{};
        desc.DepthEnable = TRUE;
        // Depth writes are off, and the stencil write mask is 0 with every op KEEP. Repeated
        // Passes draws therefore test against the cleared values without ever changing them.
        desc.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ZERO;
        desc.DepthFunc = D3D11_COMPARISON_LESS;
        desc.StencilEnable = stencilRef >= 0;
        desc.StencilReadMask = 0xff;
        desc.StencilWriteMask = 0;
        desc.FrontFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                          D3D11_COMPARISON_EQUAL};
        desc.BackFace = desc.FrontFace;
        depthState.Reset();
        ASSERT_EQ(device->CreateDepthStencilState(&desc, &depthState), S_OK);
        // When `stencilRef` is -1 the stencil test is disabled, so the reference is clamped to 0
        // and never matters.
        context->OMSetDepthStencilState(depthState, UINT(std::max(stencilRef, 0)));
    }
    // Whether a full-target draw at `z` passes the depth (and stencil) test: it paints the target green over
    // black. Both halves of the target must agree.
    bool Passes(float z) {
        // The target is cleared to black before each probe, so green can only come from this draw.
        // Example: with depth cleared to 0.5 under LESS, z = 0.25 passes (0.25 < 0.5) and z = 0.75
        // fails.
        context->ClearRenderTargetView(targetView, kBlackClear);
        Draw(Quad(-1, -1, 1, 1, z, kGreen));
        const Image image = Read(target);
        EXPECT_EQ(image.At(3, 3), image.At(12, 3)) << "at depth " << z;
        return image.At(3, 3) == kGreen;
    }

    // Opaque black, so a failed draw reads back as something other than kGreen.
    static constexpr float kBlackClear[4] = {0, 0, 0, 1};
    Com<ID3D11Texture2D> depth;
    Com<ID3D11DepthStencilView> depthView;
    Com<ID3D11DepthStencilState> depthState;
};

// Every case runs in a fresh fixture instance, so the clears and bindings of one case never carry
// into the next.
std::vector<ClearCase> Cases() {
    return {
        {"DrawOverTheWholeTarget",
         [](ClearOrderTest& t) {
             // Both clears are still pending when a full-target draw begins. The context's default
             // depth state tests LESS, so z = 0.5 passes against the cleared 1.0, and every pixel,
             // corners included, must be green.
             t.BindTargets(t.targetView, t.depthView);
             t.context->ClearRenderTargetView(t.targetView, kRedClear);
             t.context->ClearDepthStencilView(t.depthView, D3D11_CLEAR_DEPTH, 1.0f, 0);
             t.Draw(Quad(-1, -1, 1, 1, 0.5f, kGreen));
             const Image image = t.Read(t.target);
             EXPECT_EQ(image.At(0, 0), kGreen);
             EXPECT_EQ(image.At(kWidth - 1, kHeight - 1), kGreen);
         }},
        {"DrawOverPartOfTheTarget",
         [](ClearOrderTest& t) {
             t.context->ClearRenderTargetView(t.targetView, kRedClear);
             // The quad covers x from -1 to 0, so only columns 0–7 are drawn. Column 12 must keep
             // the red the pass loads from the pending clear.
             t.Draw(Quad(-1, -1, 0, 1, 0.5f, kGreen));
             const Image image = t.Read(t.target);
             EXPECT_EQ(image.At(2, 4), kGreen);
             EXPECT_EQ(image.At(12, 4), kRed);
         }},
        {"PartialDrawAfterAFlush",
         [](ClearOrderTest& t) {
             t.context->ClearRenderTargetView(t.targetView, kRedClear);
             // The flush comes between the clear and the draw. The clear must be carried out by
             // then and not lost, so the undrawn left half still reads red.
             t.context->Flush();
             t.Draw(Quad(0, -1, 1, 1, 0.5f, kGreen));
             const Image image = t.Read(t.target);
             EXPECT_EQ(image.At(2, 4), kRed);
             EXPECT_EQ(image.At(12, 4), kGreen);
         }},
        {"TheLaterOfTwoClearsWins",
         [](ClearOrderTest& t) {
             t.context->ClearRenderTargetView(t.targetView, kRedClear);
             // Two clears are pending on the same view, and only the later one may show in the
             // result.
             t.context->ClearRenderTargetView(t.targetView, kBlueClear);
             EXPECT_EQ(t.Read(t.target).At(5, 5), kBlue);
         }},
        {"AClearBetweenDrawsCoversTheFirst",
         [](ClearOrderTest& t) {
             t.context->ClearRenderTargetView(t.targetView, kRedClear);
             t.Draw(Quad(-1, -1, 0, 1, 0.5f, kGreen));
             // The second clear must cover the first draw. The quad from 0.5 to 1 maps to columns
             // 12–15, so column 9 reads the second clear's blue and column 14 reads green.
             t.context->ClearRenderTargetView(t.targetView, kBlueClear);
             t.Draw(Quad(0.5f, -1, 1, 1, 0.5f, kGreen));
             const Image image = t.Read(t.target);
             EXPECT_EQ(image.At(2, 4), kBlue);
             EXPECT_EQ(image.At(9, 4), kBlue);
             EXPECT_EQ(image.At(14, 4), kGreen);
         }},
        {"CopyFromTheClearedTexture",
         [](ClearOrderTest& t) {
             Com<ID3D11Texture2D> whole =
                 t.MakeTexture(kWidth, kHeight, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE);
             Com<ID3D11Texture2D> part =
                 t.MakeTexture(4, 4, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE);
             t.context->ClearRenderTargetView(t.targetView, kRedClear);
             // The cleared target is used as a copy source, both whole and through a box. The box
             // spans columns 8–11 and rows 2–5, so part's (3, 3) comes from the target's (11, 5).
             t.context->CopyResource(whole, t.target);
             const D3D11_BOX box{8, 2, 0, 12, 6, 1};
             t.context->CopySubresourceRegion(part, 0, 0, 0, 0, t.target, 0, &box);
             EXPECT_EQ(t.Read(whole).At(1, 1), kRed);
             EXPECT_EQ(t.Read(part).At(3, 3), kRed);
         }},
        {"CopyAndUploadIntoTheClearedTexture",
         [](ClearOrderTest& t) {
             // The clear comes before the writes: it must not cover them later.
             const ClearOrderTest::ColourTarget green = t.MakeTarget(4, 4);
             t.context->ClearRenderTargetView(green.view, kGreenClear);
             t.context->ClearRenderTargetView(t.targetView, kRedClear);
             t.context->CopySubresourceRegion(t.target, 0, 0, 0, 0, green.texture, 0, nullptr);
             // Little-endian 0xffff0000 stores the bytes 0, 0, 255, 255, which is blue in
             // R8G8B8A8. The pitch, sizeof(blue) = 8 bytes, is one row of two pixels.
             const uint32_t blue[2] = {0xffff0000u, 0xffff0000u};
             const D3D11_BOX box{14, 7, 0, 16, 8, 1};
             t.context->UpdateSubresource(t.target, 0, &box, blue, sizeof(blue), 0);
             // The quad covers columns 8–9 and rows 0–3, so it touches none of the probed pixels.
             // Expected: (1, 1) from the copied green, (6, 6) from the clear's red, (15, 7) from
             // the upload's blue.
             t.Draw(Quad(0, 0, 0.25f, 1, 0.5f, kGreen)); // a pass over the target, loading what is there
             const Image image = t.Read(t.target);
             EXPECT_EQ(image.At(1, 1), kGreen);
             EXPECT_EQ(image.At(6, 6), kRed);
             EXPECT_EQ(image.At(15, 7), kBlue);
         }},
        {"SampleTheClearedTexture",
         [](ClearOrderTest& t) {
             // DrawSampling rebinds the 16x8 target and kTextureShader. The later Draw calls
             // therefore sample `source`, and their kRed vertex colour is never written out.
             const ClearOrderTest::ColourTarget source = t.MakeTarget(4, 4, D3D11_BIND_SHADER_RESOURCE);
             Com<ID3D11ShaderResourceView> sourceView;
             ASSERT_EQ(t.device->CreateShaderResourceView(source.texture, nullptr, &sourceView), S_OK);
             t.context->ClearRenderTargetView(source.view, kGreenClear);
             EXPECT_EQ(t.DrawSampling(kTextureShader, {sourceView}, kWidth, kHeight).At(4, 4), kGreen);
             // The third clear comes while a pass over the target is open, after a draw that sampled the
             // second.
             t.context->ClearRenderTargetView(source.view, kRedClear);
             // The source is uniform, so every texel carries one colour. The left half takes the
             // red clear issued before this draw, and the right half takes the blue clear issued
             // after it but before the next draw.
             t.Draw(Quad(-1, -1, 0, 1, 0.5f, kRed));
             t.context->ClearRenderTargetView(source.view, kBlueClear);
             t.Draw(Quad(0, -1, 1, 1, 0.5f, kRed));
             const Image image = t.Read(t.target);
             EXPECT_EQ(image.At(2, 4), kRed);
             EXPECT_EQ(image.At(12, 4), kBlue);
         }},
        {"MapAStagingCopy",
         [](ClearOrderTest& t) {
             Com<ID3D11Texture2D> staging =
                 t.MakeTexture(kWidth, kHeight, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, 0, D3D11_USAGE_STAGING);
             t.context->ClearRenderTargetView(t.targetView, kBlueClear);
             t.context->CopyResource(staging, t.target);
             D3D11_MAPPED_SUBRESOURCE mapped{};
             ASSERT_EQ(t.context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
             // The mapped row pitch can be wider than 16 × 4 bytes, so the row is found through
             // RowPitch. The pixel at (15, 7) is 4 × 15 bytes into row 7.
             const auto* pixel = static_cast<const uint8_t*>(mapped.pData) + mapped.RowPitch * 7 + 4 * 15;
             EXPECT_EQ((Rgba{pixel[0], pixel[1], pixel[2], pixel[3]}), kBlue);
             t.context->Unmap(staging, 0);
         }},
        {"OneMipAndOneSlice",
         [](ClearOrderTest& t) {
             // Two slices of two mips: each view clears only its own subresource, and a draw into a mip of
             // its own size loads that mip's clear.
             Com<ID3D11Texture2D> array =
                 t.MakeTexture(kWidth, kHeight, 2, 2, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
             // Each view covers one mip of `count` slices starting at `first` in the 2-mip,
             // 2-slice array.
             auto view = [&](UINT mip, UINT first, UINT count) {
                 D3D11_RENDER_TARGET_VIEW_DESC desc{};
                 desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
                 desc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DARRAY;
                 desc.Texture2DArray = {mip, first, count};
                 Com<ID3D11RenderTargetView> v;
                 EXPECT_EQ(t.device->CreateRenderTargetView(array, &desc, &v), S_OK);
                 return v;
             };
             Com<ID3D11RenderTargetView> bothSlices = view(0, 0, 2);
             Com<ID3D11RenderTargetView> slice1 = view(0, 1, 1);
             Com<ID3D11RenderTargetView> mip1Slice1 = view(1, 1, 1);
             t.context->ClearRenderTargetView(bothSlices, kRedClear);
             t.context->ClearRenderTargetView(slice1, kGreenClear);
             t.context->ClearRenderTargetView(mip1Slice1, kBlueClear);
             t.BindTargets(mip1Slice1, nullptr);
             // Mip 1 is 8x4, so the viewport is set to that size. The quad from -1 to 0 then draws
             // columns 0–3 of mip 1, slice 1.
             const D3D11_VIEWPORT half{0, 0, kWidth / 2, kHeight / 2, 0, 1};
             t.context->RSSetViewports(1, &half);
             t.Draw(Quad(-1, -1, 0, 1, 0.5f, kRed));
             // Subresource index: mip + slice * mips.
             EXPECT_EQ(t.Read(array).At(15, 7), kRed);
             // Subresource 2 is mip 0 of slice 1. It was cleared red and then green, so the later
             // green must win.
             EXPECT_EQ(ReadImage(t.device, t.context, array, 2).At(15, 7), kGreen);
             // Subresource 3 is mip 1 of slice 1. The drawn columns read red, and column 6, which
             // the draw did not reach, keeps the blue clear that the pass loaded.
             const Image mip1 = ReadImage(t.device, t.context, array, 3);
             EXPECT_EQ(mip1.At(1, 1), kRed);
             EXPECT_EQ(mip1.At(6, 1), kBlue);
             // Subresource 1, mip 1 of slice 0, was neither cleared nor drawn, and is expected to
             // read as all zero bytes.
             EXPECT_EQ(ReadImage(t.device, t.context, array, 1).At(1, 1), (Rgba{0, 0, 0, 0}));
         }},
        {"DepthAlone",
         [](ClearOrderTest& t) {
             t.BindTargets(t.targetView, t.depthView);
             // The second clear touches depth only, so the result is depth 0.5 with stencil 7.
             // Under stencil EQUAL 7, z = 0.25 passes and z = 0.75 fails.
             t.context->ClearDepthStencilView(t.depthView, D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 7);
             t.context->ClearDepthStencilView(t.depthView, D3D11_CLEAR_DEPTH, 0.5f, 0);
             t.UseDepthStencil(7);
             EXPECT_TRUE(t.Passes(0.25f));
             EXPECT_FALSE(t.Passes(0.75f));
         }},
        {"StencilAlone",
         [](ClearOrderTest& t) {
             t.BindTargets(t.targetView, t.depthView);
             t.context->ClearDepthStencilView(t.depthView, D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 0.5f, 7);
             // The stencil-only clear leaves depth at 0.5 and sets stencil to 3. Testing against
             // reference 7 must therefore fail even at a passing depth.
             t.context->ClearDepthStencilView(t.depthView, D3D11_CLEAR_STENCIL, 1.0f, 3);
             t.UseDepthStencil(3);
             EXPECT_TRUE(t.Passes(0.25f));
             EXPECT_FALSE(t.Passes(0.75f)); // the depth kept its 0.5
             t.UseDepthStencil(7);
             EXPECT_FALSE(t.Passes(0.25f));
         }},
        {"DepthAndStencilTogether",
         [](ClearOrderTest& t) {
             t.BindTargets(t.targetView, t.depthView);
             // Two partial clears, one for depth and one for stencil, must combine into depth 0.5
             // with stencil 3. The full clear that follows must then replace both, so z = 0.75
             // passes against depth 1.0 with stencil 2.
             t.context->ClearDepthStencilView(t.depthView, D3D11_CLEAR_DEPTH, 0.5f, 0);
             t.context->ClearDepthStencilView(t.depthView, D3D11_CLEAR_STENCIL, 1.0f, 3);
             t.UseDepthStencil(3);
             EXPECT_TRUE(t.Passes(0.25f));
             EXPECT_FALSE(t.Passes(0.75f));
             t.context->ClearDepthStencilView(t.depthView, D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 2);
             t.UseDepthStencil(2);
             EXPECT_TRUE(t.Passes(0.75f));
         }},
        {"DepthBufferLargerThanTheTarget",
         [](ClearOrderTest& t) {
             // The pass covers only part of the depth buffer: its clear must still reach all of it.
             const ClearOrderTest::ColourTarget small = t.MakeTarget(kWidth / 2, kHeight);
             // The draw at z = 0.75 fails the depth test and, with depth writes off, changes
             // nothing. Passes then checks columns 3 and 12, and column 12 lies outside the 8-wide
             // pass, so it only fails if the clear reached there too.
             t.context->ClearDepthStencilView(t.depthView, D3D11_CLEAR_DEPTH, 0.5f, 0);
             t.BindTargets(small.view, t.depthView);
             t.UseDepthStencil(-1);
             t.Draw(Quad(-1, -1, 1, 1, 0.75f, kGreen));
             t.BindTargets(t.targetView, t.depthView);
             EXPECT_FALSE(t.Passes(0.75f));
             EXPECT_TRUE(t.Passes(0.25f));
         }},
        {"ReleasedWhilePending",
         [](ClearOrderTest& t) {
             ClearOrderTest::ColourTarget gone = t.MakeTarget(4, 4);
             t.context->ClearRenderTargetView(gone.view, kRedClear);
             // The cleared view and texture are released while their clear is still pending. The
             // flush and the later clear on another target must still go through, and the target
             // must read green.
             gone.view.Reset();
             gone.texture.Reset();
             t.context->Flush();
             t.context->ClearRenderTargetView(t.targetView, kGreenClear);
             EXPECT_EQ(t.Read(t.target).At(1, 1), kGreen);
         }},
    };
}

// Runs the case's own steps; each case checks its own pixels.
TEST_P(ClearOrderTest, ReadsBackWhatAnImmediateClearLeaves) {
    GetParam().run(*this);
}

// The test-name generator returns each case's `name`, so the reports read as
// Clears/ClearOrderTest.ReadsBackWhatAnImmediateClearLeaves/<name>.
INSTANTIATE_TEST_SUITE_P(Clears, ClearOrderTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<ClearCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
