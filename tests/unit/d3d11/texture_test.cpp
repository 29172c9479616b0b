/*
 * Builds textures of each dimension through the D3D11Test fixture and checks them from both sides:
 * uploads with padded pitches and several subresources, views made with and without a description,
 * staging readback, CopyResource and UpdateSubresource, and shader sampling drawn into small
 * targets. Each sampling test gives every result its own pixel of a target, so one readback checks
 * every case. The size test at the end expects creation to fail with E_INVALIDARG and nothing
 * else.
 */
#include <cstring>

#include "d3d11_fixture.h"

namespace {

// One mip, one slice, no multisampling, default usage and no CPU access; tests change MipLevels,
// ArraySize or MiscFlags on the result where they need more.
D3D11_TEXTURE2D_DESC Desc(UINT width, UINT height, DXGI_FORMAT format, UINT bind) {
    return {width, height, 1, 1, format, {1, 0}, D3D11_USAGE_DEFAULT, bind, 0, 0};
}

} // namespace

// A BC1 cube map sampled in the six axis directions gives each face's colour.
TEST_F(D3D11Test, Bc1CubeMapSamplesEachFace) {
    // One 4x4 block per face, solid: both endpoints the colour (RGB565), all indices 0.
    const uint16_t faces565[6] = {0xF800, 0x07E0, 0x001F, 0xFFFF, 0xFFE0, 0xF81F};
    const Rgba expected[6] = {{255, 0, 0, 255},     {0, 255, 0, 255},   {0, 0, 255, 255},
                              {255, 255, 255, 255}, {255, 255, 0, 255}, {255, 0, 255, 255}};
    // A BC1 block is 8 bytes: two RGB565 endpoints, then 32 bits of 2-bit indices. The zeroed
    // indices pick endpoint 0 for all 16 texels, so 0xF800 (all five red bits) decodes to (255, 0,
    // 0).
    uint8_t blocks[6][8] = {};
    D3D11_SUBRESOURCE_DATA data[6];
    for (int f = 0; f < 6; ++f) {
        std::memcpy(&blocks[f][0], &faces565[f], 2);
        std::memcpy(&blocks[f][2], &faces565[f], 2);
        // A row pitch of 8 is one row of one block, which is all of a 4x4 BC1 face.
        data[f] = {blocks[f], 8, 0};
    }
    D3D11_TEXTURE2D_DESC desc = Desc(4, 4, DXGI_FORMAT_BC1_UNORM, D3D11_BIND_SHADER_RESOURCE);
    desc.ArraySize = 6;
    desc.MiscFlags = D3D11_RESOURCE_MISC_TEXTURECUBE;
    Com<ID3D11Texture2D> cube;
    ASSERT_EQ(device->CreateTexture2D(&desc, data, &cube), S_OK);
    D3D11_SHADER_RESOURCE_VIEW_DESC viewDesc{};
    viewDesc.Format = DXGI_FORMAT_BC1_UNORM;
    viewDesc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURECUBE;
    // MostDetailedMip 0, MipLevels 1.
    viewDesc.TextureCube = {0, 1};
    Com<ID3D11ShaderResourceView> view;
    ASSERT_EQ(device->CreateShaderResourceView(cube, &viewDesc, &view), S_OK);

    const std::string shader = R"(
TextureCube sky : register(t0);
SamplerState smp : register(s0);
struct VInput { float4 position : POSITION; float2 a : TEXCOORD0; float2 b : TEXCOORD1; };
struct VOutput { float4 position : SV_POSITION; float3 direction : TEXCOORD0; };
VOutput main(VInput input) {
    VOutput output;
    output.position = float4(input.position.xyz, 1.0);
    output.direction = float3(input.a, input.b.x);
    return output;
}
float4 PShader(VOutput input) : SV_TARGET { return sky.Sample(smp, input.direction); }
)";
    // A six-by-one target gives each face one pixel, read back at (f, 0).
    BindTarget(6, 1);
    BindProgram(shader);
    ID3D11ShaderResourceView* views[] = {view};
    context->PSSetShaderResources(0, 1, views);
    // These directions come in the cube's face order (+X, -X, +Y, -Y, +Z, -Z), so array slice f is
    // the face expected at pixel f.
    const float directions[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int f = 0; f < 6; ++f) {
        // A one-pixel viewport at x = f keeps each draw to its face's pixel.
        const D3D11_VIEWPORT pixel{float(f), 0, 1, 1, 0, 1};
        context->RSSetViewports(1, &pixel);
        const float* d = directions[f];
        std::vector<Vertex> triangle;
        // This triangle's corners lie outside the clip square on two sides, so it covers all of
        // [-1, 1] and thus the viewport pixel. Every vertex carries the same direction, so
        // interpolation leaves it unchanged.
        for (const auto& p : {std::array<float, 2>{-1, 1}, {3, 1}, {-1, -3}}) {
            triangle.push_back({{p[0], p[1], 0.5f}, {d[0], d[1]}, {d[2], 0}, {0, 0}, 0});
        }
        Draw(triangle);
    }
    const Image image = Read(target);
    for (int f = 0; f < 6; ++f) {
        EXPECT_EQ(image.At(f, 0), expected[f]) << "face " << f;
    }
}

TEST_F(D3D11Test, FullMipChainArraysAndUploads) {
    // MipLevels 0 makes the whole chain; each level and slice takes its own initial data.
    D3D11_TEXTURE2D_DESC desc = Desc(8, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE);
    // An 8x4 top level gives four levels (8x4, 4x2, 2x1, 1x1), so the loops below must supply four
    // mips for each slice or the data array falls short.
    desc.MipLevels = 0;
    desc.ArraySize = 2;
    std::vector<std::vector<uint8_t>> levels;
    std::vector<D3D11_SUBRESOURCE_DATA> data;
    for (UINT slice = 0; slice < 2; ++slice) {
        for (UINT mip = 0; mip < 4; ++mip) {
            const UINT width = std::max(1u, 8u >> mip);
            const UINT height = std::max(1u, 4u >> mip);
            // The 12 bytes of padding check that the upload follows SysMemPitch rather than
            // assuming packed rows. The fill value encodes slice and mip: slice 1, mip 2 gives
            // 120.
            const UINT pitch = width * 4 + 12; // rows with padding
            levels.emplace_back(pitch * height, uint8_t(slice * 100 + mip * 10));
            data.push_back({levels.back().data(), pitch, 0});
        }
    }
    Com<ID3D11Texture2D> texture;
    ASSERT_EQ(device->CreateTexture2D(&desc, data.data(), &texture), S_OK);
    D3D11_TEXTURE2D_DESC made{};
    texture->GetDesc(&made);
    EXPECT_EQ(made.MipLevels, 4u);
    Com<ID3D11ShaderResourceView> arrayView;
    // With no description, a two-slice texture gets a 2D array view.
    ASSERT_EQ(device->CreateShaderResourceView(texture, nullptr, &arrayView), S_OK);
    D3D11_SHADER_RESOURCE_VIEW_DESC viewDesc{};
    arrayView->GetDesc(&viewDesc);
    EXPECT_EQ(viewDesc.ViewDimension, D3D11_SRV_DIMENSION_TEXTURE2DARRAY);

    // Read back slice 1, mip 2 through a staging copy.
    D3D11_TEXTURE2D_DESC stagingDesc = made;
    stagingDesc.Usage = D3D11_USAGE_STAGING;
    stagingDesc.BindFlags = 0;
    stagingDesc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    Com<ID3D11Texture2D> staging;
    ASSERT_EQ(device->CreateTexture2D(&stagingDesc, nullptr, &staging), S_OK);
    context->CopyResource(staging, texture);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // The subresource index is mip + slice * MipLevels = 2 + 1 * 4 = 6.
    ASSERT_EQ(context->Map(staging, D3D11CalcSubresource(2, 1, 4), D3D11_MAP_READ, 0, &mapped), S_OK);
    // Mip 2 is 2x1 texels, so the mapped row is the packed 8 bytes, not the padded 20 that were
    // uploaded.
    EXPECT_EQ(mapped.RowPitch, 8u);
    EXPECT_EQ(static_cast<const uint8_t*>(mapped.pData)[0], 120);
    context->Unmap(staging, D3D11CalcSubresource(2, 1, 4));
}

TEST_F(D3D11Test, CopyResourceCopiesOnlyMatchingTextures) {
    BindTarget(4, 4);
    const float green[4] = {0, 1, 0, 1};
    context->ClearRenderTargetView(targetView, green);
    const D3D11_TEXTURE2D_DESC same = Desc(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
    const D3D11_TEXTURE2D_DESC larger = Desc(8, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
    Com<ID3D11Texture2D> copy;
    Com<ID3D11Texture2D> mismatched;
    ASSERT_EQ(device->CreateTexture2D(&same, nullptr, &copy), S_OK);
    ASSERT_EQ(device->CreateTexture2D(&larger, nullptr, &mismatched), S_OK);
    context->CopyResource(copy, target);
    // The 8x4 destination's size differs from the 4x4 source, so it stays as it was made with no
    // data, and reads back as zero at 662.
    context->CopyResource(mismatched, target); // ignored
    EXPECT_EQ(Read(copy).At(3, 3), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(Read(mismatched).At(0, 0), (Rgba{0, 0, 0, 0}));
}

TEST_F(D3D11Test, UpdateSubresourceWritesABoxOfATexture) {
    BindTarget(4, 4);
    const float black[4] = {0, 0, 0, 0};
    context->ClearRenderTargetView(targetView, black);
    const uint8_t pixels[2][2][4] = {{{1, 2, 3, 4}, {5, 6, 7, 8}}, {{9, 10, 11, 12}, {13, 14, 15, 16}}};
    // The box's left, top, front, right, bottom and back edges select columns 1 to 2 and rows 2 to
    // 3. The pitch of 8 is two texels, so pixels[1][1] lands at (2, 3).
    const D3D11_BOX box{1, 2, 0, 3, 4, 1};
    context->UpdateSubresource(target, 0, &box, pixels, 8, 0);
    const Image image = Read(target);
    EXPECT_EQ(image.At(0, 0), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(image.At(1, 2), (Rgba{1, 2, 3, 4}));
    EXPECT_EQ(image.At(2, 3), (Rgba{13, 14, 15, 16}));
}

// One- and three-dimensional textures are made with their data and sampled through their views.
TEST_F(D3D11Test, OneAndThreeDimensionalTexturesSample) {
    const uint8_t line[4][4] = {{10, 0, 0, 255}, {20, 0, 0, 255}, {30, 0, 0, 255}, {40, 0, 0, 255}};
    const D3D11_TEXTURE1D_DESC lineDesc{
        4, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_IMMUTABLE, D3D11_BIND_SHADER_RESOURCE, 0, 0};
    // There are four texels in 16 bytes. A coordinate of 0.6 falls in texel 2, which spans 0.5 to
    // 0.75, hence the 30 expected at 723.
    const D3D11_SUBRESOURCE_DATA lineData{line, 16, 0};
    Com<ID3D11Texture1D> texture1d;
    ASSERT_EQ(device->CreateTexture1D(&lineDesc, &lineData, &texture1d), S_OK);
    // 2 x 2 x 2 texels; slice z holds (0, 0, 100 + 50 z).
    uint8_t volume[2][2][2][4] = {};
    for (int z = 0; z < 2; ++z) {
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 2; ++x) {
                volume[z][y][x][2] = uint8_t(100 + 50 * z);
                volume[z][y][x][3] = 255;
            }
        }
    }
    const D3D11_TEXTURE3D_DESC volumeDesc{
        2, 2, 2, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
    // Row pitch is 2 texels * 4 bytes. Depth pitch is 2 such rows.
    const D3D11_SUBRESOURCE_DATA volumeData{volume, 8, 16};
    Com<ID3D11Texture3D> texture3d;
    ASSERT_EQ(device->CreateTexture3D(&volumeDesc, &volumeData, &texture3d), S_OK);
    Com<ID3D11ShaderResourceView> view1d;
    Com<ID3D11ShaderResourceView> view3d;
    ASSERT_EQ(device->CreateShaderResourceView(texture1d, nullptr, &view1d), S_OK);
    ASSERT_EQ(device->CreateShaderResourceView(texture3d, nullptr, &view3d), S_OK);
    D3D11_SHADER_RESOURCE_VIEW_DESC desc{};
    view3d->GetDesc(&desc);
    EXPECT_EQ(desc.ViewDimension, D3D11_SRV_DIMENSION_TEXTURE3D);
    Com<ID3D11Resource> viewed;
    view1d->GetResource(&viewed);
    EXPECT_EQ(static_cast<void*>(viewed.get()), static_cast<void*>(texture1d.get()));

    const std::string shader = R"(
Texture1D strip : register(t0);
Texture3D box : register(t1);
SamplerState smp : register(s0);
struct VInput { float4 position : POSITION; };
float4 main(VInput input) : SV_POSITION { return float4(input.position.xyz, 1.0); }
float4 PShader(float4 position : SV_POSITION) : SV_TARGET {
    return position.x < 1.0 ? strip.Sample(smp, 0.6) : box.Sample(smp, float3(0.25, 0.75, 0.75));
}
)";
    // Pixel 0 (x < 1) samples the 1D strip and pixel 1 samples the volume. The volume coordinate z
    // = 0.75 lies in slice 1, giving blue 100 + 50 = 150.
    const Image image = DrawSampling(shader, {view1d, view3d}, 2, 1);
    EXPECT_EQ(image.At(0, 0), (Rgba{30, 0, 0, 255}));
    EXPECT_EQ(image.At(1, 0), (Rgba{0, 0, 150, 255}));

    // A depth of 2049 is one more than Direct3D 11's largest 3D texture dimension of 2048.
    const D3D11_TEXTURE3D_DESC tooDeep{
        4, 4, 2049, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
    Com<ID3D11Texture3D> refused;
    EXPECT_EQ(device->CreateTexture3D(&tooDeep, nullptr, &refused), E_INVALIDARG);
}
