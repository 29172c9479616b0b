// Flush submits without waiting: the context records the next batch while the flushed one may still run, and
// what that batch reads must stay as it was until it has run (for released objects, see
// deferred_destruction_test.cpp). Each batch here is made long enough (many draws over a large target) that
// the program's next calls come while it runs.
#include <cstring>
#include <vector>

#include "d3d11_fixture.h"

namespace {

constexpr UINT kSize = 2048;
constexpr int kDrawsPerBatch = 12;

} // namespace

// Each batch draws a dynamic vertex buffer rewritten with WRITE_DISCARD after the Flush before it; three
// Flushes in a row also make the context record into a buffer whose batch ran just before.
TEST_F(D3D11Test, ABufferRewrittenAfterAFlushLeavesTheFlushedDrawsTheirContents) {
    BindTarget(kSize, kSize);
    BindProgram(kColourShader);
    struct Round {
        float x0, x1;
        Rgba colour;
    };
    const Round rounds[] = {{-1.0f, -0.5f, kRed}, {-0.5f, 0.0f, kGreen}, {0.0f, 0.5f, kBlue}};
    ID3D11Buffer* buffer = MakeVertexBuffer(Quad(-1, -1, 1, 1, 0.5f, kBlack), D3D11_USAGE_DYNAMIC);
    const UINT stride = sizeof(Vertex);
    const UINT offset = 0;
    context->IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
    for (const Round& round : rounds) {
        const std::vector<Vertex> quad = Quad(round.x0, -1, round.x1, 1, 0.5f, round.colour);
        D3D11_MAPPED_SUBRESOURCE mapped{};
        ASSERT_EQ(context->Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
        std::memcpy(mapped.pData, quad.data(), quad.size() * sizeof(Vertex));
        context->Unmap(buffer, 0);
        for (int draw = 0; draw < kDrawsPerBatch; ++draw) {
            context->Draw(UINT(quad.size()), 0);
        }
        context->Flush();
    }
    const Image image = Read(target);
    for (size_t i = 0; i < std::size(rounds); ++i) {
        const UINT x = UINT((rounds[i].x0 + 1.25f) / 2 * kSize);
        EXPECT_EQ(image.At(x, kSize / 2), rounds[i].colour) << "round " << i;
    }
    EXPECT_EQ(image.At(kSize - 1, kSize / 2), (Rgba{0, 0, 0, 0})) << "nothing drawn there";
}
