// The sprite batch: the calls it makes (through the layer's trace of the context), the vertices it writes,
// its errors, and the pixels it draws.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "CommonStates.h"
#include "SpriteBatch.h"
#include "d3d11_device_fixture.h"
#include "pixels.h"
#include "sprite_test_support.h"

using namespace Toolkit;
using kest::platform::StartContextTrace;
using kest::platform::StopContextTrace;

namespace {

// Opaque white tint used by most draws; on the white textures it leaves sprites fully white, as
// the pixel test reads back.
constexpr SpriteFloat4 kWhite{1, 1, 1, 1};

// Each test gets a bound 800 x 600 target and two white textures, textureA of 2 x 2 and textureB
// of 4 x 8, so traced draws can be told apart by their view and texture coordinates follow from
// known texel counts.
class SpriteBatchTest : public D3D11DeviceTest {
protected:
    void SetUp() override {
        D3D11DeviceTest::SetUp();
        BindTarget(800, 600);
        // Swapping the raw pointers moves each new view into its member without an extra
        // reference; the locals are left with the members' previous pointers.
        Com<ID3D11ShaderResourceView> a = SolidTexture(device, 2, 2, 0xFFFFFFFF);
        Com<ID3D11ShaderResourceView> b = SolidTexture(device, 4, 8, 0xFFFFFFFF);
        std::swap(textureA.p, a.p);
        std::swap(textureB.p, b.p);
    }
    void TearDown() override {
        // The views are released before the base fixture's own TearDown runs.
        textureA.Reset();
        textureB.Reset();
        D3D11DeviceTest::TearDown();
    }

    // Queues count whole-texture sprites at (i, 0), all of one texture, so a deferred pair keeps
    // them in a single run.
    static void DrawSprites(SpriteBatch& batch, ID3D11ShaderResourceView* texture, int count) {
        for (int i = 0; i < count; ++i) {
            batch.Draw(texture, {float(i), 0}, nullptr, kWhite, 0, {}, {1, 1}, SpriteEffects_None, 0);
        }
    }

    // One pair of `count` sprites of textureA, traced.
    std::vector<kest::platform::ContextTraceEntry> TracedPair(SpriteBatch& batch, int count,
                                                              SpriteSortMode mode = SpriteSortMode_Deferred) {
        // The trace spans exactly Begin through End, so the returned entries are the calls of this
        // one pair and nothing from an earlier one.
        StartContextTrace(context);
        batch.Begin(mode);
        DrawSprites(batch, textureA, count);
        batch.End();
        return StopContextTrace(context);
    }

    Com<ID3D11ShaderResourceView> textureA;
    Com<ID3D11ShaderResourceView> textureB;
};

TEST_F(SpriteBatchTest, AnEmptyPairSetsTheStatesAndTheTransformAndDrawsNothing) {
    SpriteBatch batch(context);
    StartContextTrace(context);
    batch.Begin();
    batch.End();
    const auto trace = StopContextTrace(context);

    // Identical state descriptions on a D3D11 device yield the same object, so the pointers
    // CommonStates hands out can be compared directly with what the batch bound.
    CommonStates states(device);
    Com<ID3D11BlendState> blend;
    FLOAT factor[4];
    UINT mask = 0;
    context->OMGetBlendState(&blend, factor, &mask);
    EXPECT_EQ(blend.get(), states.AlphaBlend());
    EXPECT_EQ(mask, 0xFFFFFFFFu);
    Com<ID3D11DepthStencilState> depth;
    UINT reference = 1;
    context->OMGetDepthStencilState(&depth, &reference);
    EXPECT_EQ(depth.get(), states.DepthNone());
    Com<ID3D11RasterizerState> rasterizer;
    context->RSGetState(&rasterizer);
    EXPECT_EQ(rasterizer.get(), states.CullCounterClockwise());
    Com<ID3D11SamplerState> sampler;
    context->PSGetSamplers(0, 1, &sampler);
    EXPECT_EQ(sampler.get(), states.LinearClamp());
    D3D11_PRIMITIVE_TOPOLOGY topology{};
    context->IAGetPrimitiveTopology(&topology);
    EXPECT_EQ(topology, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    Com<ID3D11Buffer> constants;
    context->VSGetConstantBuffers(0, 1, &constants);
    // Asserted so a missing constant buffer ends the test before the trace is searched for maps of
    // it.
    ASSERT_NE(constants.get(), nullptr);

    // The transform is written, nothing is drawn and the ring is untouched.
    EXPECT_EQ(MapsOf(trace, constants), std::vector<D3D11_MAP>{D3D11_MAP_WRITE_DISCARD});
    // A single entry in all means the transform's discard map is the only recorded call: no
    // DrawIndexed and no map of the vertex ring.
    EXPECT_EQ(trace.size(), 1u);
}

TEST_F(SpriteBatchTest, TheRingDiscardsOnlyWhenItRestarts) {
    struct Case {
        const char* what;
        int before; // sprites drawn in an earlier pair
        int run;
        std::vector<D3D11_MAP> maps;
        std::vector<SpriteDraw> draws; // texture filled in below
    };
    const auto discard = D3D11_MAP_WRITE_DISCARD;
    const auto append = D3D11_MAP_WRITE_NO_OVERWRITE;
    // The ring holds 2048 sprites: 3000 from the start fill it at sprite 0, then discard and put
    // the other 952 at 0. After 1900 sprites the 148 left are filled with a no-overwrite map and
    // the other 152 go to a discarded ring at 0; after 1950 the 98 left are skipped and all 300 go
    // to a fresh ring. Ten after ten append at sprite 10.
    const Case cases[] = {
        {"3000 from the start", 0, 3000, {discard, discard}, {{2048, 0, nullptr}, {952, 0, nullptr}}},
        {"300 where 98 are left", 1950, 300, {discard}, {{300, 0, nullptr}}},
        {"300 where 148 are left", 1900, 300, {append, discard}, {{148, 1900, nullptr}, {152, 0, nullptr}}},
        {"10 after 10", 10, 10, {append}, {{10, 10, nullptr}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SpriteBatch batch(context); // a new batch on fresh context resources starts the ring at 0
        if (c.before > 0) {
            // Its trace is dropped; this pair only moves the ring's write position forward by
            // c.before sprites.
            TracedPair(batch, c.before);
        }
        const auto trace = TracedPair(batch, c.run);
        // Filtering the trace by the ring leaves out the maps of the constant buffer.
        Com<ID3D11Buffer> ring = BoundVertexBuffer(context);
        EXPECT_EQ(MapsOf(trace, ring), c.maps);
        // Every sprite in these pairs uses textureA, so each expected draw takes that view.
        std::vector<SpriteDraw> draws = c.draws;
        for (SpriteDraw& draw : draws) {
            draw.texture = textureA;
        }
        EXPECT_EQ(DrawsOf(trace), draws);
    }
}

TEST_F(SpriteBatchTest, RunsOfOneTextureShareADraw) {
    struct Case {
        SpriteSortMode mode;
        size_t draws;
    };
    // Deferred keeps submission order, so A, A, B, A makes three draws (2 at sprite 0, 1 at 2, 1
    // at 3); sorting by texture brings the three A sprites together into two draws.
    for (const Case c : {Case{SpriteSortMode_Deferred, 3}, Case{SpriteSortMode_Texture, 2}}) {
        SCOPED_TRACE(c.mode);
        SpriteBatch batch(context);
        StartContextTrace(context);
        batch.Begin(c.mode);
        for (ID3D11ShaderResourceView* texture :
             {textureA.get(), textureA.get(), textureB.get(), textureA.get()}) {
            batch.Draw(texture, {}, nullptr, kWhite, 0, {}, {1, 1}, SpriteEffects_None, 0);
        }
        batch.End();
        const std::vector<SpriteDraw> draws = DrawsOf(StopContextTrace(context));
        ASSERT_EQ(draws.size(), c.draws);
        if (c.mode == SpriteSortMode_Deferred) {
            EXPECT_EQ(draws[0], (SpriteDraw{2, 0, textureA}));
            EXPECT_EQ(draws[1], (SpriteDraw{1, 2, textureB}));
            EXPECT_EQ(draws[2], (SpriteDraw{1, 3, textureA}));
        } else {
            // The expected counts put the view with the lower address first, so they depend on how
            // the two view pointers compare.
            const bool aFirst = textureA.get() < textureB.get();
            EXPECT_EQ(draws[0].sprites, aFirst ? 3u : 1u);
            EXPECT_EQ(draws[1].sprites, aFirst ? 1u : 3u);
        }
    }
}

TEST_F(SpriteBatchTest, ADeferredPairDrawsOnlyItsOwnSprites) {
    SpriteBatch batch(context);
    // The first pair leaves the ring at sprite 10, so the second pair's three sprites are drawn
    // from there.
    TracedPair(batch, 10);
    // The second pair's order list still holds the first pair's ten entries; only three are queued now.
    EXPECT_EQ(DrawsOf(TracedPair(batch, 3)), (std::vector<SpriteDraw>{{3, 10, textureA}}));
}

// Vertices of one sprite drawn at (100, 50), wherever the ring put it.
std::vector<SpriteVertex> OneSprite(ID3D11DeviceContext* context, SpriteBatch& batch,
                                    ID3D11ShaderResourceView* texture, const RECT* source, float rotation,
                                    SpriteFloat2 origin, SpriteFloat2 scale, SpriteEffects effects) {
    StartContextTrace(context);
    batch.Begin();
    // Tint (0.5, 0.25, 1, 1) and depth 0.75 are fixed so every case can check them on all four
    // vertices.
    batch.Draw(texture, {100, 50}, source, {0.5f, 0.25f, 1, 1}, rotation, origin, scale, effects, 0.75f);
    batch.End();
    // Reading through the traced draws finds the sprite at whatever ring offset this pair used,
    // since the batch is reused between cases.
    return DrawnVertices(context, StopContextTrace(context));
}

TEST_F(SpriteBatchTest, VerticesFollowSourceRectangleOriginRotationAndMirroring) {
    struct Corner {
        float x, y, u, v;
    };
    struct Case {
        const char* what;
        bool withSource;
        RECT source;
        float rotation;
        SpriteFloat2 origin;
        SpriteFloat2 scale;
        int effects;
        Corner corners[4]; // top-left, top-right, bottom-left, bottom-right
    };
    // A quarter turn maps corner (4, 0) to (0, 4) and (0, 8) to (-8, 0), hence (100, 54) and (92,
    // 50); the 1e-4 tolerance absorbs the rounding of sine and cosine at this float pi.
    const float pi = 3.14159265f;
    // On textureB's 4 x 8 texels, scale (2, 3) gives 8 x 24 from (100, 50); source (1, 2)-(3, 6)
    // is 2 x 4 texels, scaled to 4 x 8 and moved back by origin (1, 2) times 2, giving 98..102 by
    // 46..54 with u from 1/4 to 3/4 and v from 2/8 to 6/8.
    const Case cases[] = {
        {"whole texture, scaled",
         false,
         {},
         0,
         {},
         {2, 3},
         0,
         {{100, 50, 0, 0}, {108, 50, 1, 0}, {100, 74, 0, 1}, {108, 74, 1, 1}}},
        {"source rectangle with origin in its texels",
         true,
         {1, 2, 3, 6},
         0,
         {1, 2},
         {2, 2},
         0,
         {{98, 46, 0.25f, 0.25f}, {102, 46, 0.75f, 0.25f}, {98, 54, 0.25f, 0.75f}, {102, 54, 0.75f, 0.75f}}},
        {"a quarter turn about the origin",
         true,
         {0, 0, 4, 8},
         pi / 2,
         {},
         {1, 1},
         0,
         {{100, 50, 0, 0}, {100, 54, 1, 0}, {92, 50, 0, 1}, {92, 54, 1, 1}}},
        {"flipped both ways: only the texture coordinates move",
         true,
         {0, 0, 4, 8},
         0,
         {},
         {1, 1},
         3,
         {{100, 50, 1, 1}, {104, 50, 0, 1}, {100, 58, 1, 0}, {104, 58, 0, 0}}},
        {"extra effect bits are ignored",
         true,
         {0, 0, 4, 8},
         0,
         {},
         {1, 1},
         1 | 4 | 8,
         {{100, 50, 1, 0}, {104, 50, 0, 0}, {100, 58, 1, 1}, {104, 58, 0, 1}}},
        {"zero-sized source",
         true,
         {2, 2, 2, 2},
         0,
         {1, 1},
         {1, 1},
         0,
         {{100, 50, 0.5f, 0.25f}, {100, 50, 0.5f, 0.25f}, {100, 50, 0.5f, 0.25f}, {100, 50, 0.5f, 0.25f}}},
    };
    SpriteBatch batch(context);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Effects travel as an int so a case can pass bits beyond the named flags; with 1 | 4 | 8
        // only u is mirrored, as with 1 alone.
        const auto vertices = OneSprite(context, batch, textureB, c.withSource ? &c.source : nullptr,
                                        c.rotation, c.origin, c.scale, static_cast<SpriteEffects>(c.effects));
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(vertices[i].position[0], c.corners[i].x, 1e-4);
            EXPECT_NEAR(vertices[i].position[1], c.corners[i].y, 1e-4);
            EXPECT_FLOAT_EQ(vertices[i].position[2], 0.75f);
            EXPECT_NEAR(vertices[i].textureCoordinate[0], c.corners[i].u, 1e-6);
            EXPECT_NEAR(vertices[i].textureCoordinate[1], c.corners[i].v, 1e-6);
            EXPECT_FLOAT_EQ(vertices[i].color[0], 0.5f);
            EXPECT_FLOAT_EQ(vertices[i].color[1], 0.25f);
            // The zero-sized source keeps all corners at (100, 50) despite origin (1, 1), with uv
            // (2/4, 2/8) = (0.5, 0.25); no coordinate may come out NaN.
            EXPECT_FALSE(std::isnan(vertices[i].position[0]));
        }
    }
}

// Returns the what() text of any std::exception the action throws, or "no error", so tables of
// cases compare outcomes as strings; other exception types pass through.
std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

TEST_F(SpriteBatchTest, MisuseIsReportedWithItsText) {
    SpriteBatch batch(context);
    SpriteBatch other(context);
    // A one-dimensional RGBA texture, 4 texels wide with one mip and one slice, gives a view that
    // is not a Texture2D.
    D3D11_TEXTURE1D_DESC lineDesc{
        4, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
    Com<ID3D11Texture1D> line;
    ASSERT_EQ(device->CreateTexture1D(&lineDesc, nullptr, &line), S_OK);
    Com<ID3D11ShaderResourceView> lineView;
    ASSERT_EQ(device->CreateShaderResourceView(line, nullptr, &lineView), S_OK);
    auto draw = [&](SpriteBatch& b, ID3D11ShaderResourceView* texture) {
        b.Draw(texture, {}, nullptr, kWhite, 0, {}, {1, 1}, SpriteEffects_None, 0);
    };

    struct Case {
        const char* text;
        std::function<void()> action;
    };
    // The cases run in order and share both batches' state, each starting where the previous left
    // batch and other, so they cannot be reordered or run alone.
    const Case cases[] = {
        {"Begin must be called before End", [&] { batch.End(); }},
        {"Begin must be called before Draw", [&] { draw(batch, textureA); }},
        {"Texture cannot be null", [&] { draw(batch, nullptr); }},
        {"Cannot nest Begin calls on a single SpriteBatch",
         [&] {
             batch.Begin();
             // The first Begin succeeds and leaves batch open for the next case to end.
             batch.Begin();
         }},
        {"Only one SpriteBatch at a time can use SpriteSortMode_Immediate",
         [&] {
             batch.End();
             batch.Begin(SpriteSortMode_Immediate);
             other.Begin(SpriteSortMode_Immediate);
         }},
        {"Cannot end one SpriteBatch while another is using SpriteSortMode_Immediate",
         [&] {
             other.Begin(); // the failed immediate Begin left `other` outside a pair
             // Ending this deferred pair is refused while batch's immediate pair is open.
             other.End();
         }},
        {"no error", [&] { batch.End(); }},
        {"SpriteBatch can only draw Texture2D resources",
         [&] {
             other.End(); // with the immediate pair closed, `other`'s open pair ends
             other.Begin();
             // This throws, so the End below is never reached and other stays inside its pair,
             // which the checks after the loop rely on.
             draw(other, lineView);
             other.End();
         }},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ErrorOf(c.action), c.text);
    }
    // Each failed End kept `other`'s pair and queue; with a viewport missing it still fails, then succeeds
    // once it can draw its queue.
    EXPECT_EQ(ErrorOf([&] { other.Begin(); }), "Cannot nest Begin calls on a single SpriteBatch");
    // Setting zero viewports clears them, so other's End finds no viewport.
    context->RSSetViewports(0, nullptr);
    EXPECT_EQ(ErrorOf([&] { other.End(); }), "No viewport is set");
}

TEST_F(SpriteBatchTest, ABatchDestroyedInsideAnImmediatePairFreesTheContextForOthers) {
    auto first = std::make_unique<SpriteBatch>(context);
    SpriteBatch second(context);
    first->Begin(SpriteSortMode_Immediate);
    // Destroying the batch mid-pair must release its claim on immediate mode, or second's
    // immediate Begin would be refused.
    first.reset();
    EXPECT_NO_THROW(second.Begin(SpriteSortMode_Immediate));
    EXPECT_NO_THROW(second.End());
}

TEST_F(SpriteBatchTest, ImmediateModeDrawsEachSpriteAtOnce) {
    SpriteBatch batch(context);
    StartContextTrace(context);
    batch.Begin(SpriteSortMode_Immediate);
    DrawSprites(batch, textureA, 2);
    // The trace stops before End, so both draws counted here were issued by Draw itself, one per
    // sprite.
    const size_t drawsBeforeEnd = DrawsOf(StopContextTrace(context)).size();
    batch.End();
    EXPECT_EQ(drawsBeforeEnd, 2u);
}

TEST_F(SpriteBatchTest, PixelsArePlacedAndBlendedAsPremultipliedColour) {
    const float blue[4] = {0, 0, 1, 1};
    context->ClearRenderTargetView(targetView, blue);
    // Half-transparent red, premultiplied: (0.5, 0, 0, 0.5).
    Com<ID3D11ShaderResourceView> red = SolidTexture(device, 2, 2, 0x80000080);
    SpriteBatch batch(context);
    batch.Begin();
    batch.Draw(red, {10, 20}, nullptr, kWhite, 0, {}, {2, 3}, SpriteEffects_None, 0); // 4 x 6 at (10, 20)
    // One negative axis turns the triangles counter-clockwise: culled. Both negative: drawn.
    batch.Draw(textureA, {300, 300}, nullptr, kWhite, 0, {}, {-4, 4}, SpriteEffects_None, 0);
    batch.Draw(textureA, {400, 400}, nullptr, kWhite, 0, {}, {-4, -4}, SpriteEffects_None, 0);
    batch.End();

    const Image image = ReadImage(device, context, target);
    // Premultiplied blending adds the source to the destination scaled by one minus source alpha:
    // red 0.5 + 0 = 0.5 (about 128), blue 0 + 1 x 0.5 = 0.5 (about 127), green 0.
    const Rgba blended = image.At(11, 21);
    EXPECT_NEAR(blended.r, 128, 2);
    EXPECT_EQ(blended.g, 0);
    EXPECT_NEAR(blended.b, 127, 2);
    // The sprite's last pixel matches its first, and the pixels just left, right and below the 4 x
    // 6 block keep the clear colour.
    EXPECT_EQ(image.At(13, 25), blended);
    EXPECT_EQ(image.At(9, 21), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(image.At(14, 21), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(image.At(11, 26), (Rgba{0, 0, 255, 255}));
    // The culled sprite would cover 292..299 by 300..307; the one flipped on both axes covers
    // 392..399 by 392..399 and draws white.
    EXPECT_EQ(image.At(297, 302), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(image.At(397, 397), (Rgba{255, 255, 255, 255}));
    // The 800 x 600 viewport maps pixel (0, 0) and (800, 600) to the corners.
    batch.Begin();
    // The 2 x 2 texture scaled by (400, 300) covers the whole 800 x 600 target, so all four corner
    // pixels must be white.
    batch.Draw(textureA, {0, 0}, nullptr, kWhite, 0, {}, {400, 300}, SpriteEffects_None, 0);
    batch.End();
    const Image full = ReadImage(device, context, target);
    for (auto [x, y] : {std::pair{0u, 0u}, std::pair{799u, 0u}, std::pair{0u, 599u}, std::pair{799u, 599u}}) {
        EXPECT_EQ(full.At(x, y), (Rgba{255, 255, 255, 255})) << x << "," << y;
    }
}

} // namespace
