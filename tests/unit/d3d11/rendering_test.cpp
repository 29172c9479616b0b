/*
 * Checks that the Direct3D 11 device draws what an application expects by rendering into a bound
 * target and reading its pixels back through the fixture. Each test binds a target of its own
 * size, often clears it, binds a program, draws, and then calls Read, whose Image is indexed by
 * At(x, y) with row 0 at the top. Several tests also check that the context's Get calls report
 * exactly what was bound. Others check that invalid requests return E_INVALIDARG and leave no
 * object behind.
 */
#include <cstring>

#include "d3d11_fixture.h"

TEST_F(D3D11Test, ClearIsReadBack) {
    BindTarget(16, 8);
    const float colour[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    context->ClearRenderTargetView(targetView, colour);
    const Image image = Read(target);
    ASSERT_EQ(image.width, 16u);
    ASSERT_EQ(image.height, 8u);
    // The green channel's 0.5 becomes 128 because 0.5 × 255 = 127.5 rounds to the nearest value.
    // Both opposite corners are checked, so the clear must cover the whole 16 × 8 target and not
    // just its origin.
    EXPECT_EQ(image.At(0, 0), (Rgba{255, 128, 0, 255}));
    EXPECT_EQ(image.At(15, 7), (Rgba{255, 128, 0, 255}));
}

// Clip-space y points up and the render target's first row is its top; clockwise triangles face the viewer
// and counter-clockwise ones are culled by the default rasterizer state.
TEST_F(D3D11Test, OrientationAndDefaultCulling) {
    BindTarget(32, 32);
    const float black[4] = {0, 0, 0, 1};
    context->ClearRenderTargetView(targetView, black);
    BindProgram(kColourShader);
    Draw(Quad(-1, 0, 1, 1, 0.5f, kRed)); // upper half
    // Swapping the second and third vertex of each of the quad's two triangles (indices 1/2 and
    // 4/5) reverses their winding without moving the area they cover.
    std::vector<Vertex> backFacing = Quad(-1, -1, 1, 0, 0.5f, kGreen);
    std::swap(backFacing[1], backFacing[2]);
    std::swap(backFacing[4], backFacing[5]);
    Draw(backFacing); // lower half, counter-clockwise: culled
    const Image image = Read(target);
    // Row 4 of 32 lies in the upper half and row 28 in the lower half. Black at row 28 shows the
    // reversed quad was culled and not drawn green.
    EXPECT_EQ(image.At(16, 4), kRed);
    EXPECT_EQ(image.At(16, 28), kBlack);
}

// A viewport's origin is its top-left corner, in pixels from the render target's top-left.
TEST_F(D3D11Test, ViewportOriginIsTopLeft) {
    BindTarget(32, 32);
    const float black[4] = {0, 0, 0, 1};
    context->ClearRenderTargetView(targetView, black);
    // The fields are TopLeftX 16, TopLeftY 0, Width 16, Height 16, MinDepth 0 and MaxDepth 1,
    // which is the target's top-right quadrant. The full-screen quad should fill only that
    // quadrant.
    const D3D11_VIEWPORT corner{16, 0, 16, 16, 0, 1};
    context->RSSetViewports(1, &corner);
    BindProgram(kColourShader);
    Draw(Quad(-1, -1, 1, 1, 0.5f, kBlue));
    const Image image = Read(target);
    // (24, 8) lies inside the quadrant; (8, 8) lies to its left and (24, 24) below it, so both
    // must stay black.
    EXPECT_EQ(image.At(24, 8), kBlue);
    EXPECT_EQ(image.At(8, 8), kBlack);
    EXPECT_EQ(image.At(24, 24), kBlack);
    // On input, count is how many viewports the array can hold. On output, it is how many are
    // bound.
    UINT count = 1;
    D3D11_VIEWPORT bound{};
    context->RSGetViewports(&count, &bound);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(bound.TopLeftX, 16.0f);
    EXPECT_EQ(bound.Width, 16.0f);
}

TEST_F(D3D11Test, TexturedTriangleSamplesTexelsExactly) {
    // A 4x4 texture whose texel (x, y) holds (x * 60, y * 60, 200, 255); the top row is v = 0.
    std::vector<uint8_t> texels(4 * 4 * 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            uint8_t* p = &texels[(y * 4 + x) * 4];
            p[0] = uint8_t(x * 60);
            p[1] = uint8_t(y * 60);
            p[2] = 200;
            p[3] = 255;
        }
    }
    D3D11_TEXTURE2D_DESC desc{
        4, 4, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_IMMUTABLE, D3D11_BIND_SHADER_RESOURCE,
        0, 0};
    // The row pitch is 16 bytes: 4 texels of 4 bytes each.
    const D3D11_SUBRESOURCE_DATA data{texels.data(), 16, 0};
    Com<ID3D11Texture2D> texture;
    ASSERT_EQ(device->CreateTexture2D(&desc, &data, &texture), S_OK);
    Com<ID3D11ShaderResourceView> view;
    ASSERT_EQ(device->CreateShaderResourceView(texture, nullptr, &view), S_OK);
    Com<ID3D11SamplerState> sampler;
    ASSERT_EQ(device->CreateSamplerState(&kPointClampSampler, &sampler), S_OK);

    BindTarget(8, 8);
    BindProgram(kTextureShader);
    ID3D11ShaderResourceView* views[] = {view};
    ID3D11SamplerState* samplers[] = {sampler};
    context->PSSetShaderResources(0, 1, views);
    context->PSSetSamplers(0, 1, samplers);
    // One triangle covering the whole target: uv (0,0) at the top left, (2,0) and (0,2) beyond the edges.
    Draw({{{-1, 1, 0.5f}, {0, 0}, {0, 0}, {0, 0}, 0},
          {{3, 1, 0.5f}, {2, 0}, {0, 0}, {0, 0}, 0},
          {{-1, -3, 0.5f}, {0, 2}, {0, 0}, {0, 0}, 0}});
    const Image image = Read(target);
    // Pixel (px, py) samples uv ((px + 0.5) / 8, (py + 0.5) / 8): texel (px / 2, py / 2).
    for (UINT py : {0u, 3u, 7u}) {
        for (UINT px : {0u, 2u, 5u, 7u}) {
            // For example, px = 5 samples u = 5.5 / 8 = 0.6875, which is texel column 2 and red
            // 120. py = 7 samples v = 0.9375, which is row 3 and green 180.
            EXPECT_EQ(image.At(px, py), (Rgba{uint8_t(px / 2 * 60), uint8_t(py / 2 * 60), 200, 255}))
                << "pixel " << px << ", " << py;
        }
    }
}

TEST_F(D3D11Test, UnboundTextureAndNullSamplerSampleZero) {
    BindTarget(4, 4);
    const float white[4] = {1, 1, 1, 1};
    context->ClearRenderTargetView(targetView, white);
    BindProgram(kTextureShader);
    ID3D11ShaderResourceView* none[] = {nullptr};
    ID3D11SamplerState* noSampler[] = {nullptr};
    context->PSSetShaderResources(0, 1, none);
    context->PSSetSamplers(0, 1, noSampler);
    Draw({{{-1, 1, 0.5f}, {0, 0}, {0, 0}, {0, 0}, 0},
          {{3, 1, 0.5f}, {2, 0}, {0, 0}, {0, 0}, 0},
          {{-1, -3, 0.5f}, {0, 2}, {0, 0}, {0, 0}, 0}});
    // The white clear is replaced by zeros in every channel, alpha included. That shows the draw
    // ran and that the sample with no view bound returned zero.
    EXPECT_EQ(Read(target).At(1, 1), (Rgba{0, 0, 0, 0}));
}

TEST_F(D3D11Test, AlphaBlendingBlendsColourAndKeepsSourceAlpha) {
    BindTarget(4, 4);
    const float blue[4] = {0, 0, 1, 1};
    context->ClearRenderTargetView(targetView, blue);
    D3D11_BLEND_DESC desc{};
    // Colour blends as src × srcAlpha + dst × (1 − srcAlpha), while alpha is src × 1 + dst × 0, so
    // the destination's alpha is discarded.
    desc.RenderTarget[0] = {TRUE,
                            D3D11_BLEND_SRC_ALPHA,
                            D3D11_BLEND_INV_SRC_ALPHA,
                            D3D11_BLEND_OP_ADD,
                            D3D11_BLEND_ONE,
                            D3D11_BLEND_ZERO,
                            D3D11_BLEND_OP_ADD,
                            D3D11_COLOR_WRITE_ENABLE_ALL};
    Com<ID3D11BlendState> blend;
    ASSERT_EQ(device->CreateBlendState(&desc, &blend), S_OK);
    context->OMSetBlendState(blend, nullptr, 0xffffffff);
    BindProgram(kColourShader);
    Draw(Quad(-1, -1, 1, 1, 0.5f, Rgba{255, 0, 0, 64}));
    const Rgba pixel = Read(target).At(2, 2);
    // 64/255 of red over blue; alpha is the source's (ONE, ZERO).
    EXPECT_NEAR(pixel.r, 64, 1);
    EXPECT_EQ(pixel.g, 0);
    EXPECT_NEAR(pixel.b, 191, 1);
    EXPECT_EQ(pixel.a, 64);

    context->OMSetBlendState(nullptr, nullptr, 0xffffffff); // default: opaque
    Draw(Quad(-1, -1, 1, 1, 0.5f, Rgba{0, 255, 0, 64}));
    // With no blend state the draw replaces the pixel outright, alpha 64 included, so the
    // comparison can be exact.
    EXPECT_EQ(Read(target).At(2, 2), (Rgba{0, 255, 0, 64}));
}

TEST_F(D3D11Test, DepthLessEqualPassesAtOneAfterClearToOne) {
    BindTarget(8, 8);
    // The depth texture matches the 8 × 8 target. OMSetRenderTargets then binds the fixture's
    // target view again, this time together with the depth view.
    D3D11_TEXTURE2D_DESC depthDesc{
        8, 8, 1, 1, DXGI_FORMAT_D24_UNORM_S8_UINT, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_DEPTH_STENCIL,
        0, 0};
    Com<ID3D11Texture2D> depth;
    ASSERT_EQ(device->CreateTexture2D(&depthDesc, nullptr, &depth), S_OK);
    D3D11_DEPTH_STENCIL_VIEW_DESC dsvDesc{};
    dsvDesc.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
    dsvDesc.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
    Com<ID3D11DepthStencilView> dsv;
    ASSERT_EQ(device->CreateDepthStencilView(depth, &dsvDesc, &dsv), S_OK);
    ID3D11RenderTargetView* views[] = {targetView};
    context->OMSetRenderTargets(1, views, dsv);
    const float black[4] = {0, 0, 0, 1};
    context->ClearRenderTargetView(targetView, black);
    // Depth is cleared to 1 and stencil to 0. The first draw at depth 1 then tests 1 < 1, which
    // fails under the default LESS.
    context->ClearDepthStencilView(dsv, D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 0);
    BindProgram(kColourShader);

    // Default state (LESS): a draw at depth exactly 1 fails against the cleared 1.
    Draw(Quad(-1, -1, 1, 1, 1.0f, kRed));
    EXPECT_EQ(Read(target).At(4, 4), kBlack);

    D3D11_DEPTH_STENCIL_DESC lessEqual{};
    lessEqual.DepthEnable = TRUE;
    lessEqual.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
    lessEqual.DepthFunc = D3D11_COMPARISON_LESS_EQUAL;
    // The stencil function ALWAYS means the stencil test never rejects, so depth alone decides.
    // The depth-fail INCR/DECR operations only change stencil values that the test never reads.
    lessEqual.StencilEnable = TRUE;
    lessEqual.StencilReadMask = 0xff;
    lessEqual.StencilWriteMask = 0xff;
    lessEqual.FrontFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_INCR, D3D11_STENCIL_OP_KEEP,
                           D3D11_COMPARISON_ALWAYS};
    lessEqual.BackFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_DECR, D3D11_STENCIL_OP_KEEP,
                          D3D11_COMPARISON_ALWAYS};
    Com<ID3D11DepthStencilState> state;
    ASSERT_EQ(device->CreateDepthStencilState(&lessEqual, &state), S_OK);
    // Reference 1 is arbitrary but non-zero, so the getter at the end can show that it was kept.
    context->OMSetDepthStencilState(state, 1);
    Draw(Quad(-1, -1, 1, 1, 1.0f, kGreen));
    EXPECT_EQ(Read(target).At(4, 4), kGreen);

    // Nearer geometry wins, farther geometry is hidden.
    Draw(Quad(-1, -1, 0, 1, 0.25f, kBlue));
    Draw(Quad(-1, -1, 1, 1, 0.5f, kRed));
    const Image image = Read(target);
    EXPECT_EQ(image.At(1, 4), kBlue);
    EXPECT_EQ(image.At(6, 4), kRed);

    UINT stencilRef = 0;
    Com<ID3D11DepthStencilState> bound;
    context->OMGetDepthStencilState(&bound, &stencilRef);
    // The getter must return the very object that was bound, not an equivalent copy.
    EXPECT_EQ(bound.get(), state.get());
    EXPECT_EQ(stencilRef, 1u);
}

// Each draw sees the vertex data it was issued with, although all are submitted together.
TEST_F(D3D11Test, MapWriteDiscardGivesEachDrawItsOwnData) {
    BindTarget(8, 8);
    BindProgram(kColourShader);
    // The buffer starts as a black full-screen quad; each map below replaces its contents.
    ID3D11Buffer* buffer = MakeVertexBuffer(Quad(-1, -1, 1, 1, 0.5f, kBlack), D3D11_USAGE_DYNAMIC);
    const UINT stride = sizeof(Vertex);
    const UINT offset = 0;
    context->IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
    const std::vector<Vertex> halves[] = {Quad(-1, -1, 0, 1, 0.5f, kRed), Quad(0, -1, 1, 1, 0.5f, kGreen)};
    // Both draws are submitted only at the read-back. If the second discard map reused the memory
    // the first draw reads, both halves would come out green.
    for (const auto& vertices : halves) {
        D3D11_MAPPED_SUBRESOURCE mapped{};
        ASSERT_EQ(context->Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
        std::memcpy(mapped.pData, vertices.data(), vertices.size() * sizeof(Vertex));
        context->Unmap(buffer, 0);
        context->Draw(6, 0);
    }
    const Image image = Read(target);
    EXPECT_EQ(image.At(1, 4), kRed);
    EXPECT_EQ(image.At(6, 4), kGreen);

    // Only dynamic resources map for writing.
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // This buffer uses the helper's default usage, not D3D11_USAGE_DYNAMIC, so a write-discard map
    // must be refused.
    ID3D11Buffer* fixed = MakeVertexBuffer(Quad(-1, -1, 1, 1, 0.5f, kBlack));
    EXPECT_EQ(context->Map(fixed, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), E_INVALIDARG);
}

// A constant buffer updated between draws, as entities do: each draw uses the value of its time.
TEST_F(D3D11Test, UpdateSubresourceBetweenDrawsKeepsEachDrawsConstants) {
    const std::string shader = R"(
cbuffer EntityConstantsBuffer : register(b1) { float4x4 entity_Xform; float1 alpha; };
struct VInput { float4 position : POSITION; };
struct VOutput { float4 position : SV_POSITION; float alpha : TEXCOORD0; };
VOutput main(VInput input) {
    VOutput output;
    output.position = mul(float4(input.position.xyz, 1.0), entity_Xform);
    output.alpha = alpha;
    return output;
}
float4 PShader(VOutput input) : SV_TARGET { return float4(input.alpha, 0, 0, 1); }
)";
    BindTarget(8, 8);
    const float black[4] = {0, 0, 0, 1};
    context->ClearRenderTargetView(targetView, black);
    BindProgram(shader);
    // The buffer is 80 bytes: the 4 × 4 matrix takes 64 bytes, and alpha takes the next 16-byte
    // register on its own. That matches the 20-float block below.
    D3D11_BUFFER_DESC desc{80, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
    Com<ID3D11Buffer> constants;
    ASSERT_EQ(device->CreateBuffer(&desc, nullptr, &constants), S_OK);
    ID3D11Buffer* cbs[] = {constants};
    context->VSSetConstantBuffers(1, 1, cbs);
    ID3D11Buffer* vb = MakeVertexBuffer(Quad(-1, -1, 0, 1, 0.5f, kBlack));
    const UINT stride = sizeof(Vertex);
    const UINT offset = 0;
    context->IASetVertexBuffers(0, 1, &vb, &stride, &offset);
    // Identity, then a translation by +1 in x: the last row of the row-vector matrix, which the default
    // column-major packing stores as the fourth float of the first column.
    float block[20] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1.0f, 0, 0, 0};
    context->UpdateSubresource(constants, 0, nullptr, block, 0, 0);
    // This first draw uses the identity matrix and alpha 1, so the left half becomes red 255.
    context->Draw(6, 0);
    // Setting the translation moves the left-half quad to x from 0 to 1. Alpha 0.5 then gives red
    // 128, because 127.5 rounds up.
    block[3] = 1.0f;
    block[16] = 0.5f;
    context->UpdateSubresource(constants, 0, nullptr, block, 0, 0);
    context->Draw(6, 0);
    const Image image = Read(target);
    // The left half keeping 255 shows the second update did not reach back into the first draw's
    // constants.
    EXPECT_EQ(image.At(1, 4), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(image.At(6, 4), (Rgba{128, 0, 0, 255}));
}

// A shader that reads only POSITION and TEXCOORD0 from the 40-byte vertex gets the right fields.
TEST_F(D3D11Test, InputLayoutMatchesBySemantic) {
    const std::string shader = R"(
struct VInput { float4 position : POSITION; float2 uv : TEXCOORD0; };
struct VOutput { float4 position : SV_POSITION; float2 uv : TEXCOORD0; };
VOutput main(VInput input) {
    VOutput output;
    output.position = input.position;
    output.uv = input.uv;
    return output;
}
float4 PShader(VOutput input) : SV_TARGET { return float4(input.uv, 0, 1); }
)";
    BindTarget(4, 4);
    BindProgram(shader);
    std::vector<Vertex> vertices = Quad(-1, -1, 1, 1, 0.5f, kBlack);
    for (Vertex& v : vertices) {
        // Only TEXCOORD0 carries (1, 0), so the shader outputs (1, 0, 0, 1). A layout matched by
        // offset rather than semantic would feed it another field and change the colour.
        v.uvR[0] = 1.0f; // TEXCOORD0
        v.uvR[1] = 0.0f;
        v.uvG[0] = 0.0f; // TEXCOORD1, which the shader does not read
        v.uvG[1] = 1.0f;
        v.chroma = 0.25f;
    }
    Draw(vertices);
    EXPECT_EQ(Read(target).At(2, 2), (Rgba{255, 0, 0, 255}));

    // A shader input missing from the layout is refused.
    const auto vsCode = Compile(shader, "main", "vs_4_0");
    Com<ID3D11InputLayout> partial;
    // Passing only the first of kVertexLayout's five elements fails the call. The output pointer
    // must then stay null rather than hold a partial layout.
    EXPECT_EQ(device->CreateInputLayout(kVertexLayout, 1, vsCode.data(), vsCode.size(), &partial),
              E_INVALIDARG);
    EXPECT_EQ(partial.get(), nullptr);
}

TEST_F(D3D11Test, ContextAnswersGetsFromItsBindings) {
    BindTarget(4, 4);
    BindProgram(kColourShader);
    Com<ID3D11VertexShader> boundVs;
    UINT instances = 7;
    // instances starts at 7 so the test can see the call overwrite it with 0, since no class
    // instances are bound.
    context->VSGetShader(&boundVs, nullptr, &instances);
    EXPECT_EQ(boundVs.get(), vs.get());
    EXPECT_EQ(instances, 0u);
    Com<ID3D11InputLayout> boundLayout;
    context->IAGetInputLayout(&boundLayout);
    EXPECT_EQ(boundLayout.get(), layout.get());
    D3D11_PRIMITIVE_TOPOLOGY topology{};
    context->IAGetPrimitiveTopology(&topology);
    EXPECT_EQ(topology, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    Com<ID3D11RenderTargetView> boundTarget;
    Com<ID3D11DepthStencilView> boundDepth;
    context->OMGetRenderTargets(1, &boundTarget, &boundDepth);
    EXPECT_EQ(boundTarget.get(), targetView.get());
    EXPECT_EQ(boundDepth.get(), nullptr);

    // A view released by the application stays usable while bound.
    Com<ID3D11RenderTargetView> again;
    context->OMGetRenderTargets(1, &again, nullptr);
    again.Reset();
    boundTarget.Reset();
    targetView.Reset();
    const float red[4] = {1, 0, 0, 1};
    Com<ID3D11RenderTargetView> stillBound;
    context->OMGetRenderTargets(1, &stillBound, nullptr);
    ASSERT_NE(stillBound.get(), nullptr);
    context->ClearRenderTargetView(stillBound, red);
    EXPECT_EQ(Read(target).At(0, 0), kRed);

    // ClearState unbinds everything, so the shader reads back as null and no viewports remain.
    context->ClearState();
    context->VSGetShader(&boundVs, nullptr, nullptr);
    EXPECT_EQ(boundVs.get(), nullptr);
    UINT count = 0;
    // With a null array, RSGetViewports only writes how many viewports are bound.
    context->RSGetViewports(&count, nullptr);
    EXPECT_EQ(count, 0u);
}

// Indices past the end of the vertex buffer read zeros instead of faulting; the valid triangles still draw.
TEST_F(D3D11Test, DrawIndexedWithIndicesPastTheVertices) {
    BindTarget(8, 8);
    const float black[4] = {0, 0, 0, 1};
    context->ClearRenderTargetView(targetView, black);
    BindProgram(kColourShader);
    ID3D11Buffer* vb = MakeVertexBuffer(Quad(-1, -1, 1, 1, 0.5f, kRed));
    const UINT stride = sizeof(Vertex);
    const UINT offset = 0;
    context->IASetVertexBuffers(0, 1, &vb, &stride, &offset);
    // The last three indices lie far past the six vertices. Their triangle reads zeroed vertices,
    // while the first six indices still draw the red quad.
    const uint32_t indices[] = {0, 1, 2, 3, 4, 5, 1000, 2000, 3000};
    D3D11_BUFFER_DESC desc{
        sizeof(indices), D3D11_USAGE_DYNAMIC, D3D11_BIND_INDEX_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
    const D3D11_SUBRESOURCE_DATA data{indices, 0, 0};
    Com<ID3D11Buffer> ib;
    ASSERT_EQ(device->CreateBuffer(&desc, &data, &ib), S_OK);
    context->IASetIndexBuffer(ib, DXGI_FORMAT_R32_UINT, 0);
    // Nine indices make three triangles: two valid ones and one out of range.
    context->DrawIndexed(9, 0, 0);
    EXPECT_EQ(Read(target).At(4, 4), kRed);
}

// A texture bound as the render target does not sample at the same time: Direct3D unbinds such a view.
TEST_F(D3D11Test, TargetBoundAsTextureSamplesZero) {
    BindTarget(4, 4);
    const float white[4] = {1, 1, 1, 1};
    context->ClearRenderTargetView(targetView, white);
    Com<ID3D11ShaderResourceView> self;
    // The view is of the very texture bound as the render target. Binding it for reading while it
    // is an output leaves the slot empty, so the result matches the unbound case, all zeros.
    ASSERT_EQ(device->CreateShaderResourceView(target, nullptr, &self), S_OK);
    BindProgram(kTextureShader);
    ID3D11ShaderResourceView* views[] = {self};
    context->PSSetShaderResources(0, 1, views);
    Draw({{{-1, 1, 0.5f}, {0, 0}, {0, 0}, {0, 0}, 0},
          {{3, 1, 0.5f}, {2, 0}, {0, 0}, {0, 0}, 0},
          {{-1, -3, 0.5f}, {0, 2}, {0, 0}, {0, 0}, 0}});
    EXPECT_EQ(Read(target).At(1, 1), (Rgba{0, 0, 0, 0}));
}
