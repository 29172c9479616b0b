// What the CPU sees of a depth-stencil texture, whichever way its contents came and went: every subresource
// read back through a staging texture holds Direct3D's texels, D24_UNORM_S8_UINT as 32 bits (depth in the low
// 24, stencil in the high 8), D32_FLOAT_S8X24_UINT as 64 (float depth, the stencil byte, 24 unused bits), the
// depth-only formats as their depth alone. The device copies depth and stencil separately, so a way that
// drops or misplaces one of them shows here.
#include <handleapi.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <string>

#include "d3d11_fixture.h"

namespace {

struct Layout {
    const char* name;
    DXGI_FORMAT format;     // of the textures
    DXGI_FORMAT viewFormat; // of their depth-stencil views
    UINT texelBytes;
    bool stencil;
};

const Layout kLayouts[] = {
    {"D24S8", DXGI_FORMAT_D24_UNORM_S8_UINT, DXGI_FORMAT_D24_UNORM_S8_UINT, 4, true},
    {"R24G8Typeless", DXGI_FORMAT_R24G8_TYPELESS, DXGI_FORMAT_D24_UNORM_S8_UINT, 4, true},
    {"D32S8X24", DXGI_FORMAT_D32_FLOAT_S8X24_UINT, DXGI_FORMAT_D32_FLOAT_S8X24_UINT, 8, true},
    {"R32G8X24Typeless", DXGI_FORMAT_R32G8X24_TYPELESS, DXGI_FORMAT_D32_FLOAT_S8X24_UINT, 8, true},
    {"D32", DXGI_FORMAT_D32_FLOAT, DXGI_FORMAT_D32_FLOAT, 4, false},
    {"D16", DXGI_FORMAT_D16_UNORM, DXGI_FORMAT_D16_UNORM, 2, false},
};

void PrintTo(const Layout& layout, std::ostream* out) {
    *out << layout.name;
}

// Writes one texel of `layout` holding `depth` (0 to 1) and `stencil`; `unused` fills the 24 bits that
// D32_FLOAT_S8X24_UINT leaves unused.
void PutTexel(const Layout& layout, double depth, uint8_t stencil, uint8_t* to, uint8_t unused = 0) {
    if (layout.texelBytes == 2) {
        const auto unorm = static_cast<uint16_t>(std::lround(depth * 0xffff));
        std::memcpy(to, &unorm, 2);
    } else if (layout.texelBytes == 4 && layout.stencil) {
        const uint32_t texel = uint32_t(std::lround(depth * 0xffffff)) | uint32_t(stencil) << 24;
        std::memcpy(to, &texel, 4);
    } else {
        const auto value = static_cast<float>(depth);
        std::memcpy(to, &value, 4);
        if (layout.texelBytes == 8) {
            to[4] = stencil;
            std::memset(to + 5, unused, 3);
        }
    }
}

// A texture's contents, one packed block of rows per subresource.
using Contents = std::vector<std::vector<uint8_t>>;

struct Shape {
    UINT width = 5; // odd sizes: no plane of a subresource fills whole words
    UINT height = 3;
    UINT mips = 2;
    UINT layers = 2;
    UINT Subresources() const { return mips * layers; }
    UINT Width(UINT sub) const { return std::max(1u, width >> (sub % mips)); }
    UINT Height(UINT sub) const { return std::max(1u, height >> (sub % mips)); }
};

class DepthStencilCopyTest;

struct CopyCase {
    const char* name;
    // Fills a texture of the layout and gives it, with what it must hold.
    std::function<Com<ID3D11Texture2D>(DepthStencilCopyTest&, Contents&)> fill;
};

void PrintTo(const CopyCase& c, std::ostream* out) {
    *out << c.name;
}

class DepthStencilCopyTest : public D3D11Test,
                             public testing::WithParamInterface<std::tuple<Layout, CopyCase>> {
public:
    using D3D11DeviceTest::context;
    using D3D11DeviceTest::device;

    const Layout& L() const { return std::get<0>(GetParam()); }

    D3D11_TEXTURE2D_DESC Desc(D3D11_USAGE usage = D3D11_USAGE_DEFAULT) const {
        const bool staging = usage == D3D11_USAGE_STAGING;
        return {shape.width,
                shape.height,
                shape.mips,
                shape.layers,
                L().format,
                {1, 0},
                usage,
                staging ? 0U : UINT(D3D11_BIND_DEPTH_STENCIL),
                staging ? UINT(D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE) : 0U,
                0};
    }
    Contents Zeros() const {
        Contents zeros;
        for (UINT sub = 0; sub < shape.Subresources(); ++sub) {
            zeros.emplace_back(size_t(shape.Width(sub)) * shape.Height(sub) * L().texelBytes, 0);
        }
        return zeros;
    }
    // Texels that differ from their neighbours in depth and stencil, and between subresources and `seed`s;
    // the unused bits of a 64-bit texel are set, and nothing may take them for depth or stencil.
    Contents Pattern(int seed) const {
        Contents pattern = Zeros();
        for (UINT sub = 0; sub < shape.Subresources(); ++sub) {
            for (size_t texel = 0; texel < pattern[sub].size() / L().texelBytes; ++texel) {
                const int n = seed * 97 + int(sub) * 31 + int(texel);
                PutTexel(L(), (n % 251 + 1) / 256.0, uint8_t(n * 37 + 11),
                         &pattern[sub][texel * L().texelBytes], 0xcd);
            }
        }
        return pattern;
    }
    Com<ID3D11Texture2D> Make(const D3D11_TEXTURE2D_DESC& desc, const Contents* contents = nullptr) {
        std::vector<D3D11_SUBRESOURCE_DATA> data;
        std::vector<std::vector<uint8_t>> padded; // rows with a gap after each, as callers' pitches may have
        if (contents != nullptr) {
            for (UINT sub = 0; sub < contents->size(); ++sub) {
                const size_t row = size_t(shape.Width(sub)) * L().texelBytes;
                padded.emplace_back((row + 8) * shape.Height(sub), 0xee);
                for (UINT y = 0; y < shape.Height(sub); ++y) {
                    std::memcpy(&padded.back()[y * (row + 8)], &(*contents)[sub][y * row], row);
                }
                data.push_back({padded.back().data(), UINT(row + 8), 0});
            }
        }
        Com<ID3D11Texture2D> texture;
        EXPECT_EQ(device->CreateTexture2D(&desc, contents != nullptr ? data.data() : nullptr, &texture),
                  S_OK);
        return texture;
    }
    // A new depth-stencil texture that CopyResource filled from `source`.
    Com<ID3D11Texture2D> CopyOf(ID3D11Texture2D* source) {
        Com<ID3D11Texture2D> texture = Make(Desc());
        context->CopyResource(texture, source);
        return texture;
    }
    // A depth-stencil view of one mip of `layers` array slices from `first`.
    Com<ID3D11DepthStencilView> View(ID3D11Texture2D* texture, UINT mip, UINT first, UINT layers) {
        D3D11_DEPTH_STENCIL_VIEW_DESC desc{};
        desc.Format = L().viewFormat;
        desc.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2DARRAY;
        desc.Texture2DArray = {mip, first, layers};
        Com<ID3D11DepthStencilView> view;
        EXPECT_EQ(device->CreateDepthStencilView(texture, &desc, &view), S_OK);
        return view;
    }
    // Every subresource, read through a staging texture and Map.
    Contents ReadBack(ID3D11Texture2D* texture) {
        D3D11_TEXTURE2D_DESC desc{};
        texture->GetDesc(&desc);
        desc.Usage = D3D11_USAGE_STAGING;
        desc.BindFlags = 0;
        desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        desc.MiscFlags = 0;
        Com<ID3D11Texture2D> staging = Make(desc);
        context->CopyResource(staging, texture);
        Contents read;
        for (UINT sub = 0; sub < desc.MipLevels * desc.ArraySize; ++sub) {
            const size_t row = size_t(shape.Width(sub)) * L().texelBytes;
            D3D11_MAPPED_SUBRESOURCE mapped{};
            EXPECT_EQ(context->Map(staging, sub, D3D11_MAP_READ, 0, &mapped), S_OK);
            EXPECT_EQ(mapped.RowPitch, row);
            read.emplace_back(row * shape.Height(sub));
            for (UINT y = 0; mapped.pData != nullptr && y < shape.Height(sub); ++y) {
                std::memcpy(&read.back()[y * row],
                            static_cast<const uint8_t*>(mapped.pData) + y * mapped.RowPitch, row);
            }
            context->Unmap(staging, sub);
        }
        return read;
    }
    // The texels of `contents` as hexadecimal numbers, the unused bits of 64-bit texels left out.
    std::string Texels(const std::vector<uint8_t>& contents) const {
        std::ostringstream out;
        out << std::hex << std::setfill('0');
        for (size_t at = 0; at < contents.size(); at += L().texelBytes) {
            const UINT shown = L().texelBytes == 8 ? 5 : L().texelBytes;
            out << (at == 0 ? "" : " ");
            for (UINT byte = shown; byte-- > 0;) {
                out << std::setw(2) << int(contents[at + byte]);
            }
        }
        return out.str();
    }

    Shape shape;
};

const CopyCase kCases[] = {
    {"ClearDepthAndStencil",
     [](DepthStencilCopyTest& t, Contents& expected) {
         Com<ID3D11Texture2D> texture = t.Make(t.Desc());
         const Com<ID3D11DepthStencilView> mip0 = t.View(texture, 0, 0, 2);
         const Com<ID3D11DepthStencilView> mip1Slice1 = t.View(texture, 1, 1, 1);
         t.context->ClearDepthStencilView(mip0, D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 0x7f);
         t.context->ClearDepthStencilView(mip1Slice1, D3D11_CLEAR_STENCIL, 1.0f, 0x80);
         expected = t.Zeros();
         for (UINT sub : {0u, 2u, 3u}) {
             for (size_t at = 0; at < expected[sub].size(); at += t.L().texelBytes) {
                 const bool stencilOnly = sub == 3;
                 if (!stencilOnly || t.L().stencil) {
                     PutTexel(t.L(), stencilOnly ? 0.0 : 1.0, stencilOnly ? 0x80 : 0x7f, &expected[sub][at]);
                 }
             }
         }
         return texture;
     }},
    {"InitialData",
     [](DepthStencilCopyTest& t, Contents& expected) {
         expected = t.Pattern(1);
         return t.Make(t.Desc(), &expected);
     }},
    {"UpdateSubresourceWholeAndBox",
     [](DepthStencilCopyTest& t, Contents& expected) {
         expected = t.Pattern(1);
         Com<ID3D11Texture2D> texture = t.Make(t.Desc(), &expected);
         const Contents update = t.Pattern(2);
         const UINT bytes = t.L().texelBytes;
         t.context->UpdateSubresource(texture, 1, nullptr, update[1].data(), t.shape.Width(1) * bytes, 0);
         expected[1] = update[1];
         // Texels (1, 1) to (3, 2) of subresource 2, from rows of three texels with a one-texel gap.
         const D3D11_BOX box{1, 1, 0, 4, 3, 1};
         const UINT pitch = 4 * bytes;
         std::vector<uint8_t> rows(2 * pitch, 0xee);
         for (UINT y = 0; y < 2; ++y) {
             for (UINT x = 0; x < 3; ++x) {
                 const size_t from = ((y + 1) * t.shape.width + x + 1) * bytes;
                 std::memcpy(&rows[y * pitch + x * bytes], &update[2][from], bytes);
                 std::memcpy(&expected[2][from], &update[2][from], bytes);
             }
         }
         t.context->UpdateSubresource(texture, 2, &box, rows.data(), pitch, 0);
         return texture;
     }},
    {"FromMappedStaging",
     [](DepthStencilCopyTest& t, Contents& expected) {
         expected = t.Pattern(3);
         Com<ID3D11Texture2D> staging = t.Make(t.Desc(D3D11_USAGE_STAGING));
         for (UINT sub = 0; sub < t.shape.Subresources(); ++sub) {
             const size_t row = size_t(t.shape.Width(sub)) * t.L().texelBytes;
             D3D11_MAPPED_SUBRESOURCE mapped{};
             EXPECT_EQ(t.context->Map(staging, sub, D3D11_MAP_WRITE, 0, &mapped), S_OK);
             for (UINT y = 0; mapped.pData != nullptr && y < t.shape.Height(sub); ++y) {
                 std::memcpy(static_cast<uint8_t*>(mapped.pData) + y * mapped.RowPitch,
                             &expected[sub][y * row], row);
             }
             t.context->Unmap(staging, sub);
         }
         return t.CopyOf(staging);
     }},
    {"FromStagingInitialData",
     [](DepthStencilCopyTest& t, Contents& expected) {
         expected = t.Pattern(4);
         Com<ID3D11Texture2D> staging = t.Make(t.Desc(D3D11_USAGE_STAGING), &expected);
         return t.CopyOf(staging);
     }},
    // A staging texture the device copied into, changed in one texel through a READ_WRITE map, copied out.
    {"ChangedInAMappedStaging",
     [](DepthStencilCopyTest& t, Contents& expected) {
         expected = t.Pattern(8);
         Com<ID3D11Texture2D> source = t.Make(t.Desc(), &expected);
         Com<ID3D11Texture2D> staging = t.Make(t.Desc(D3D11_USAGE_STAGING));
         t.context->CopyResource(staging, source);
         D3D11_MAPPED_SUBRESOURCE mapped{};
         EXPECT_EQ(t.context->Map(staging, 2, D3D11_MAP_READ_WRITE, 0, &mapped), S_OK);
         const UINT bytes = t.L().texelBytes;
         PutTexel(t.L(), 0.5, 0x5a, &expected[2][(t.shape.width + 2) * bytes]);
         if (mapped.pData != nullptr) {
             std::memcpy(static_cast<uint8_t*>(mapped.pData) + mapped.RowPitch + 2 * bytes,
                         &expected[2][(t.shape.width + 2) * bytes], bytes);
         }
         t.context->Unmap(staging, 2);
         return t.CopyOf(staging);
     }},
    // Read back through a second staging texture: a copy between two of them.
    {"StagingOnly",
     [](DepthStencilCopyTest& t, Contents& expected) {
         expected = t.Pattern(5);
         return t.Make(t.Desc(D3D11_USAGE_STAGING), &expected);
     }},
    {"CopyResourceBetweenImages",
     [](DepthStencilCopyTest& t, Contents& expected) {
         expected = t.Pattern(6);
         Com<ID3D11Texture2D> source = t.Make(t.Desc(), &expected);
         return t.CopyOf(source);
     }},
    // Only whole subresources onto whole subresources: a box or an offset drops the call.
    {"CopySubresourceRegionBetweenImages",
     [](DepthStencilCopyTest& t, Contents& expected) {
         const Contents source = t.Pattern(7);
         Com<ID3D11Texture2D> from = t.Make(t.Desc(), &source);
         Com<ID3D11Texture2D> texture = t.Make(t.Desc());
         t.context->CopySubresourceRegion(texture, 2, 0, 0, 0, from, 0, nullptr);
         const D3D11_BOX box{0, 0, 0, 3, 2, 1};
         t.context->CopySubresourceRegion(texture, 0, 0, 0, 0, from, 0, &box);
         t.context->CopySubresourceRegion(texture, 0, 1, 1, 0, from, 1, nullptr);
         expected = t.Zeros();
         expected[2] = source[0];
         return texture;
     }},
    // Each subresource on its own from an image into a staging texture, on into another and back.
    {"CopySubresourceRegionThroughStaging",
     [](DepthStencilCopyTest& t, Contents& expected) {
         expected = t.Pattern(9);
         Com<ID3D11Texture2D> source = t.Make(t.Desc(), &expected);
         Com<ID3D11Texture2D> staging = t.Make(t.Desc(D3D11_USAGE_STAGING));
         Com<ID3D11Texture2D> second = t.Make(t.Desc(D3D11_USAGE_STAGING));
         Com<ID3D11Texture2D> texture = t.Make(t.Desc());
         for (UINT sub = 0; sub < t.shape.Subresources(); ++sub) {
             t.context->CopySubresourceRegion(staging, sub, 0, 0, 0, source, sub, nullptr);
             t.context->CopySubresourceRegion(second, sub, 0, 0, 0, staging, sub, nullptr);
             t.context->CopySubresourceRegion(texture, sub, 0, 0, 0, second, sub, nullptr);
         }
         return texture;
     }},
    // A named texture's contents cross into the one opened by its name through the shared memory.
    {"ThroughAName",
     [](DepthStencilCopyTest& t, Contents& expected) {
         t.shape.mips = 1;
         t.shape.layers = 1;
         D3D11_TEXTURE2D_DESC desc = t.Desc();
         desc.MiscFlags = D3D11_RESOURCE_MISC_SHARED_NTHANDLE;
         Com<ID3D11Texture2D> creator = t.Make(desc);
         const std::string text = "kest-d3d11-test-" + std::to_string(getpid()) + "-depth-stencil";
         const std::wstring name(text.begin(), text.end());
         Com<IDXGIResource1> resource;
         EXPECT_EQ(creator->QueryInterface(IID_IDXGIResource1, reinterpret_cast<void**>(&resource)), S_OK);
         HANDLE handle = nullptr;
         EXPECT_EQ(resource->CreateSharedHandle(nullptr, 0x80000001, name.c_str(), &handle), S_OK);
         t.context->ClearDepthStencilView(t.View(creator, 0, 0, 1), D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL,
                                          1.0f, 0x7f);
         t.context->Flush(); // publishes what the creator wrote
         Com<ID3D11Device1> device1;
         EXPECT_EQ(t.device->QueryInterface(IID_ID3D11Device1, reinterpret_cast<void**>(&device1)), S_OK);
         Com<ID3D11Texture2D> opened;
         EXPECT_EQ(device1->OpenSharedResourceByName(name.c_str(), 0x80000001, IID_ID3D11Texture2D,
                                                     reinterpret_cast<void**>(&opened)),
                   S_OK);
         CloseHandle(handle);
         expected = t.Zeros();
         for (size_t at = 0; at < expected[0].size(); at += t.L().texelBytes) {
             PutTexel(t.L(), 1.0, 0x7f, &expected[0][at]);
         }
         return opened;
     }},
};

TEST_P(DepthStencilCopyTest, ReadBackHoldsDirect3DTexels) {
    Contents expected;
    Com<ID3D11Texture2D> texture = std::get<1>(GetParam()).fill(*this, expected);
    ASSERT_TRUE(texture);
    const Contents read = ReadBack(texture);
    ASSERT_EQ(read.size(), expected.size());
    for (size_t sub = 0; sub < read.size(); ++sub) {
        EXPECT_EQ(Texels(read[sub]), Texels(expected[sub])) << "subresource " << sub;
    }
}

INSTANTIATE_TEST_SUITE_P(Copies, DepthStencilCopyTest,
                         testing::Combine(testing::ValuesIn(kLayouts), testing::ValuesIn(kCases)),
                         [](const testing::TestParamInfo<std::tuple<Layout, CopyCase>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

} // namespace

namespace {

// Copies between a depth-stencil texture and one of another depth format, or a colour one of the same texel
// size, are not copies between formats of one family: they are ignored, and the destination keeps its texels.
TEST_F(D3D11Test, CopiesAcrossDepthFormatFamiliesAreIgnored) {
    const auto make = [&](DXGI_FORMAT format, UINT bind, uint8_t fill) {
        const D3D11_TEXTURE2D_DESC desc{4, 4, 1, 1, format, {1, 0}, D3D11_USAGE_DEFAULT, bind, 0, 0};
        const std::vector<uint8_t> texels(64, fill);
        const D3D11_SUBRESOURCE_DATA data{texels.data(), 16, 0};
        Com<ID3D11Texture2D> texture;
        EXPECT_EQ(device->CreateTexture2D(&desc, &data, &texture), S_OK);
        return texture;
    };
    Com<ID3D11Texture2D> depthStencil = make(DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_BIND_DEPTH_STENCIL, 0x11);
    Com<ID3D11Texture2D> depth = make(DXGI_FORMAT_D32_FLOAT, D3D11_BIND_DEPTH_STENCIL, 0x22);
    Com<ID3D11Texture2D> colour = make(DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET, 0x33);
    context->CopyResource(depth, depthStencil);
    context->CopyResource(depthStencil, depth);
    context->CopySubresourceRegion(colour, 0, 0, 0, 0, depthStencil, 0, nullptr);
    context->CopySubresourceRegion(depthStencil, 0, 0, 0, 0, colour, 0, nullptr);
    context->CopySubresourceRegion(depth, 0, 0, 0, 0, depthStencil, 0, nullptr);
    EXPECT_EQ(Read(colour).At(2, 2), (Rgba{0x33, 0x33, 0x33, 0x33}));
}

} // namespace
