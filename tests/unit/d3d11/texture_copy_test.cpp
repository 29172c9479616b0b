// Which copies between textures are made, and what a region copy covers: Direct3D copies only between formats
// of one family (or block-compressed data and integer texels of its block's size) and drops any other copy
// whole, leaving the destination as it was; CopySubresourceRegion copies a box of one subresource, to or from
// a staging texture as between images.
#include <cstring>
#include <string>
#include <vector>

#include "d3d11_fixture.h"

namespace {

std::vector<uint8_t> Pattern(size_t bytes, int seed) {
    std::vector<uint8_t> pattern(bytes);
    for (size_t i = 0; i < bytes; ++i) {
        pattern[i] = uint8_t(seed * 61 + i * 7 + 1);
    }
    return pattern;
}

struct Shape {
    DXGI_FORMAT format;
    UINT width;
    UINT height;
    UINT mips = 1;
    UINT layers = 1;
    D3D11_USAGE usage = D3D11_USAGE_DEFAULT;
};

// The packed rows of one mip level: the bytes of a row of texels (or of blocks), and how many rows.
struct Rows {
    UINT bytes;
    UINT count;
};

class TextureCopyTest : public D3D11Test {
protected:
    // Every subresource filled from `contents`, one packed block of `rows` each, mip-major in each slice.
    Com<ID3D11Texture2D> Make(const Shape& shape, const std::vector<std::vector<uint8_t>>& contents,
                              const std::vector<Rows>& rows) {
        const bool staging = shape.usage == D3D11_USAGE_STAGING;
        const D3D11_TEXTURE2D_DESC desc{shape.width,
                                        shape.height,
                                        shape.mips,
                                        shape.layers,
                                        shape.format,
                                        {1, 0},
                                        shape.usage,
                                        staging ? 0U : UINT(D3D11_BIND_SHADER_RESOURCE),
                                        staging ? UINT(D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE) : 0U,
                                        0};
        std::vector<D3D11_SUBRESOURCE_DATA> data;
        for (size_t sub = 0; sub < contents.size(); ++sub) {
            data.push_back({contents[sub].data(), rows[sub % shape.mips].bytes, 0});
        }
        Com<ID3D11Texture2D> texture;
        EXPECT_EQ(device->CreateTexture2D(&desc, data.data(), &texture), S_OK);
        return texture;
    }
    Com<ID3D11Texture2D> Make(const Shape& shape, const std::vector<uint8_t>& contents, Rows rows) {
        return Make(shape, std::vector<std::vector<uint8_t>>{contents}, {rows});
    }
    // One subresource's packed rows: mapped where the texture is staging, else through a staging copy.
    std::vector<uint8_t> Bytes(ID3D11Texture2D* texture, UINT subresource, Rows rows) {
        D3D11_TEXTURE2D_DESC desc{};
        texture->GetDesc(&desc);
        Com<ID3D11Texture2D> staging;
        if (desc.Usage != D3D11_USAGE_STAGING) {
            desc.Usage = D3D11_USAGE_STAGING;
            desc.BindFlags = 0;
            desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
            EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &staging), S_OK);
            context->CopyResource(staging, texture);
            texture = staging;
        }
        std::vector<uint8_t> bytes(size_t(rows.bytes) * rows.count);
        D3D11_MAPPED_SUBRESOURCE mapped{};
        EXPECT_EQ(context->Map(texture, subresource, D3D11_MAP_READ, 0, &mapped), S_OK);
        for (UINT row = 0; mapped.pData != nullptr && row < rows.count; ++row) {
            std::memcpy(&bytes[size_t(row) * rows.bytes],
                        static_cast<const uint8_t*>(mapped.pData) + size_t(row) * mapped.RowPitch,
                        rows.bytes);
        }
        context->Unmap(texture, subresource);
        return bytes;
    }
};

struct FormatPair {
    const char* name;
    DXGI_FORMAT dst;
    DXGI_FORMAT src;
    bool copied;
};

const FormatPair kFormatPairs[] = {
    {"SrgbFromUnorm", DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, DXGI_FORMAT_R8G8B8A8_UNORM, true},
    {"UintFromTypeless", DXGI_FORMAT_R8G8B8A8_UINT, DXGI_FORMAT_R8G8B8A8_TYPELESS, true},
    {"BgraSrgbFromBgra", DXGI_FORMAT_B8G8R8A8_UNORM_SRGB, DXGI_FORMAT_B8G8R8A8_UNORM, true},
    {"UintFromSharedExponent", DXGI_FORMAT_R32_UINT, DXGI_FORMAT_R9G9B9E5_SHAREDEXP, true},
    {"RgbaFromBgra", DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_B8G8R8A8_UNORM, false},
    {"BgrxFromBgra", DXGI_FORMAT_B8G8R8X8_UNORM, DXGI_FORMAT_B8G8R8A8_UNORM, false},
    {"FloatFromRgba", DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_R8G8B8A8_UNORM, false},
    {"HalfPairFromUint", DXGI_FORMAT_R16G16_FLOAT, DXGI_FORMAT_R32_UINT, false},
};

} // namespace

TEST_F(TextureCopyTest, CopiesOnlyBetweenFormatsOfOneFamily) {
    const Rows rows{16, 4};
    const std::vector<uint8_t> source = Pattern(64, 1);
    const std::vector<uint8_t> before(64, 0xee);
    for (const FormatPair& pair : kFormatPairs) {
        SCOPED_TRACE(pair.name);
        Com<ID3D11Texture2D> src = Make({pair.src, 4, 4}, source, rows);
        for (const bool region : {false, true}) {
            SCOPED_TRACE(region ? "CopySubresourceRegion" : "CopyResource");
            Com<ID3D11Texture2D> dst = Make({pair.dst, 4, 4}, before, rows);
            if (region) {
                context->CopySubresourceRegion(dst, 0, 0, 0, 0, src, 0, nullptr);
            } else {
                context->CopyResource(dst, src);
            }
            EXPECT_EQ(Bytes(dst, 0, rows), pair.copied ? source : before);
        }
    }
}

namespace {

// From mip 1 of slice 1 of an 8x8 texture, into slice 1 of a 4x4 one: the whole subresource, or texels (1, 0)
// to (2, 1) at (2, 1).
struct RegionCase {
    const char* name;
    bool fromStaging;
    bool toStaging;
    bool whole;
};

const RegionCase kRegionCases[] = {
    {"OneMipOfASliceToStaging", false, true, true}, {"BoxToStaging", false, true, false},
    {"BoxFromStaging", true, false, false},         {"BoxBetweenStagings", true, true, false},
    {"BoxBetweenImages", false, false, false},
};

} // namespace

TEST_F(TextureCopyTest, CopiesABoxOfOneSubresourceToAndFromStagingTextures) {
    const std::vector<Rows> sourceRows{{32, 8}, {16, 4}};
    std::vector<std::vector<uint8_t>> source;
    for (int sub = 0; sub < 4; ++sub) {
        source.push_back(Pattern(size_t(sourceRows[sub % 2].bytes) * sourceRows[sub % 2].count, sub + 2));
    }
    const Rows rows{16, 4};
    const std::vector<std::vector<uint8_t>> zeros(2, std::vector<uint8_t>(64, 0));
    for (const RegionCase& c : kRegionCases) {
        SCOPED_TRACE(c.name);
        const auto usage = [](bool staging) { return staging ? D3D11_USAGE_STAGING : D3D11_USAGE_DEFAULT; };
        Com<ID3D11Texture2D> src =
            Make({DXGI_FORMAT_R8G8B8A8_UNORM, 8, 8, 2, 2, usage(c.fromStaging)}, source, sourceRows);
        Com<ID3D11Texture2D> dst =
            Make({DXGI_FORMAT_R8G8B8A8_UNORM, 4, 4, 1, 2, usage(c.toStaging)}, zeros, {rows});
        std::vector<uint8_t> expected = source[3];
        if (c.whole) {
            context->CopySubresourceRegion(dst, 1, 0, 0, 0, src, 3, nullptr);
        } else {
            const D3D11_BOX box{1, 0, 0, 3, 2, 1};
            context->CopySubresourceRegion(dst, 1, 2, 1, 0, src, 3, &box);
            expected.assign(64, 0);
            for (int y = 0; y < 2; ++y) {
                std::memcpy(&expected[(y + 1) * 16 + 2 * 4], &source[3][y * 16 + 1 * 4], 2 * 4);
            }
        }
        EXPECT_EQ(Bytes(dst, 0, rows), zeros[0]);
        EXPECT_EQ(Bytes(dst, 1, rows), expected);
    }
}

// A BC1 block is as large as an R32G32_UINT texel: a region copy between the two moves whole blocks, a texel
// of the one being a 4x4 block of the other; a box or a place that splits a block is dropped.
TEST_F(TextureCopyTest, CopiesBlocksBetweenCompressedAndIntegerTextures) {
    const Rows blockRows{16, 2}; // 8x8 texels of BC1, 2x2 texels of R32G32_UINT
    const std::vector<uint8_t> blocks = Pattern(32, 3);
    const std::vector<uint8_t> zeros(32, 0);
    Com<ID3D11Texture2D> compressed = Make({DXGI_FORMAT_BC1_UNORM, 8, 8}, blocks, blockRows);
    Com<ID3D11Texture2D> texels = Make({DXGI_FORMAT_R32G32_UINT, 2, 2}, zeros, blockRows);
    context->CopySubresourceRegion(texels, 0, 0, 0, 0, compressed, 0, nullptr);
    EXPECT_EQ(Bytes(texels, 0, blockRows), blocks);

    Com<ID3D11Texture2D> back = Make({DXGI_FORMAT_BC1_UNORM, 8, 8}, zeros, blockRows);
    const D3D11_BOX texel{1, 0, 0, 2, 1, 1};
    context->CopySubresourceRegion(back, 0, 4, 4, 0, texels, 0, &texel); // block (1, 0) to block (1, 1)
    const D3D11_BOX splitBlocks{2, 0, 0, 6, 4, 1};
    context->CopySubresourceRegion(back, 0, 0, 0, 0, compressed, 0, &splitBlocks);
    context->CopySubresourceRegion(back, 0, 2, 0, 0, texels, 0, &texel);
    context->CopySubresourceRegion(back, 0, 4, 0, 0, texels, 0, nullptr); // 8x8 texels from x = 4
    std::vector<uint8_t> expected = zeros;
    std::memcpy(&expected[24], &blocks[8], 8);
    EXPECT_EQ(Bytes(back, 0, blockRows), expected);
}
