// Views and mip generation over textures of every dimension.
#include <string>
#include <vector>

#include "d3d11_fixture.h"

namespace {

// The six texture shapes the view cases are built on. Cube and PlaneArray both have six 2-D
// slices, so the cube flag alone decides whether a cube view is allowed.
enum class Kind { Line, LineArray, Plane, PlaneArray, Cube, Volume };

// Labels each kind for failure messages. The final "?" is reached only for a value outside the
// enumeration.
const char* Name(Kind kind) {
    switch (kind) {
    case Kind::Line:
        return "1-D";
    case Kind::LineArray:
        return "1-D array";
    case Kind::Plane:
        return "2-D";
    case Kind::PlaneArray:
        return "2-D array";
    case Kind::Cube:
        return "cube";
    case Kind::Volume:
        return "3-D";
    }
    return "?";
}

// A sampled 4-texel-wide texture of each kind with a full mip chain (3 levels).
Com<ID3D11Resource> MakeTexture(ID3D11Device* device, Kind kind) {
    const DXGI_FORMAT format = DXGI_FORMAT_R8G8B8A8_UNORM;
    Com<ID3D11Resource> resource;
    HRESULT hr = E_FAIL;
    // Mip count 0 in every description asks for the full chain. A 1-D array gets 3 slices, so the
    // slice indices 0 to 2 are in bounds for the view cases.
    if (kind == Kind::Line || kind == Kind::LineArray) {
        const D3D11_TEXTURE1D_DESC desc{
            4, 0, kind == Kind::Line ? 1u : 3u, format, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE,
            0, 0};
        ID3D11Texture1D* texture = nullptr;
        hr = device->CreateTexture1D(&desc, nullptr, &texture);
        // Each branch stores its typed texture in the one resource holder, so the caller handles
        // every kind alike.
        resource.p = texture;
    } else if (kind == Kind::Volume) {
        const D3D11_TEXTURE3D_DESC desc{4, 4, 4, 0, format, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE,
                                        0, 0};
        ID3D11Texture3D* texture = nullptr;
        hr = device->CreateTexture3D(&desc, nullptr, &texture);
        resource.p = texture;
    } else {
        const UINT slices = kind == Kind::Plane ? 1u : 6u;
        // The 2-D array and the cube share 6 slices and differ only in this flag.
        const UINT misc = kind == Kind::Cube ? UINT(D3D11_RESOURCE_MISC_TEXTURECUBE) : 0u;
        const D3D11_TEXTURE2D_DESC desc{
            4, 4, 0, slices, format, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, misc};
        ID3D11Texture2D* texture = nullptr;
        hr = device->CreateTexture2D(&desc, nullptr, &texture);
        resource.p = texture;
    }
    // A failed creation is recorded but does not stop the test here; the caller's ASSERT_TRUE on
    // the empty holder ends the case.
    EXPECT_EQ(hr, S_OK) << Name(kind);
    return resource;
}

// Builds a view description for any dimension from one set of numbers. For non-array dimensions,
// first and count land in union bytes that the dimension does not read.
D3D11_SHADER_RESOURCE_VIEW_DESC ViewOf(D3D11_SRV_DIMENSION dimension, UINT mostDetailed, UINT mips,
                                       UINT first = 0, UINT count = 1) {
    D3D11_SHADER_RESOURCE_VIEW_DESC desc{};
    desc.ViewDimension = dimension;
    // Every dimension's fields start with MostDetailedMip and MipLevels; the arrays go on with the range.
    desc.Texture2DArray = {mostDetailed, mips, first, count};
    return desc;
}

} // namespace

TEST_F(D3D11Test, ShaderResourceViewsOverEveryDimension) {
    // As MipLevels, UINT(-1) means every level from the most detailed one down.
    const UINT all = UINT(-1);
    // In each case, described says whether a description is passed; without one, the view covers
    // the whole resource and takes its dimension from it. The last field is the dimension a
    // successful view must report.
    const struct Case {
        const char* name;
        Kind kind;
        bool described;
        D3D11_SHADER_RESOURCE_VIEW_DESC desc;
        HRESULT expected;
        D3D11_SRV_DIMENSION dimension; // of the made view
    } cases[] = {
        {"1-D whole", Kind::Line, false, {}, S_OK, D3D11_SRV_DIMENSION_TEXTURE1D},
        {"1-D array whole", Kind::LineArray, false, {}, S_OK, D3D11_SRV_DIMENSION_TEXTURE1DARRAY},
        {"1-D array, last slice, lower mips", Kind::LineArray, true,
         ViewOf(D3D11_SRV_DIMENSION_TEXTURE1DARRAY, 1, all, 2, 1), S_OK, D3D11_SRV_DIMENSION_TEXTURE1DARRAY},
        {"1-D array, slices past the end",
         Kind::LineArray,
         true,
         ViewOf(D3D11_SRV_DIMENSION_TEXTURE1DARRAY, 0, all, 2, 2),
         E_INVALIDARG,
         {}},
        {"1-D viewed as 2-D",
         Kind::Line,
         true,
         ViewOf(D3D11_SRV_DIMENSION_TEXTURE2D, 0, all),
         E_INVALIDARG,
         {}},
        {"2-D whole", Kind::Plane, false, {}, S_OK, D3D11_SRV_DIMENSION_TEXTURE2D},
        {"2-D, mips past the end",
         Kind::Plane,
         true,
         ViewOf(D3D11_SRV_DIMENSION_TEXTURE2D, 2, 2),
         E_INVALIDARG,
         {}},
        {"2-D viewed as 3-D",
         Kind::Plane,
         true,
         ViewOf(D3D11_SRV_DIMENSION_TEXTURE3D, 0, all),
         E_INVALIDARG,
         {}},
        {"2-D viewed as a cube",
         Kind::PlaneArray,
         true,
         ViewOf(D3D11_SRV_DIMENSION_TEXTURECUBE, 0, all),
         E_INVALIDARG,
         {}},
        {"2-D array whole", Kind::PlaneArray, false, {}, S_OK, D3D11_SRV_DIMENSION_TEXTURE2DARRAY},
        {"cube whole", Kind::Cube, false, {}, S_OK, D3D11_SRV_DIMENSION_TEXTURECUBE},
        {"cube as a 2-D array", Kind::Cube, true, ViewOf(D3D11_SRV_DIMENSION_TEXTURE2DARRAY, 0, all, 0, 6),
         S_OK, D3D11_SRV_DIMENSION_TEXTURE2DARRAY},
        {"3-D whole", Kind::Volume, false, {}, S_OK, D3D11_SRV_DIMENSION_TEXTURE3D},
        {"3-D, smallest mip", Kind::Volume, true, ViewOf(D3D11_SRV_DIMENSION_TEXTURE3D, 2, 1), S_OK,
         D3D11_SRV_DIMENSION_TEXTURE3D},
        {"3-D, mip past the end",
         Kind::Volume,
         true,
         ViewOf(D3D11_SRV_DIMENSION_TEXTURE3D, 3, 1),
         E_INVALIDARG,
         {}},
        {"3-D viewed as a 2-D array",
         Kind::Volume,
         true,
         ViewOf(D3D11_SRV_DIMENSION_TEXTURE2DARRAY, 0, all, 0, 1),
         E_INVALIDARG,
         {}},
        {"3-D viewed as 1-D",
         Kind::Volume,
         true,
         ViewOf(D3D11_SRV_DIMENSION_TEXTURE1D, 0, all),
         E_INVALIDARG,
         {}},
    };
    // Bounds come from MakeTexture's 3 levels and slice counts. Slices 2..3 of a 3-slice array
    // overrun by one, and mips 2..3 of a 3-level chain overrun by one. Mip 3 of the volume does
    // not exist, and a 6-slice 2-D array lacks the cube flag. All of these expect E_INVALIDARG.
    for (const Case& c : cases) {
        // Tags every failure in this iteration with the case's name.
        SCOPED_TRACE(c.name);
        Com<ID3D11Resource> texture = MakeTexture(device, c.kind);
        ASSERT_TRUE(texture);
        // The case is copied so that its format can be set without touching the constant table.
        D3D11_SHADER_RESOURCE_VIEW_DESC desc = c.desc;
        desc.Format = DXGI_FORMAT_UNKNOWN; // the texture's own
        Com<ID3D11ShaderResourceView> view;
        // A null description asks for a view of the whole resource; the copy is passed only for
        // described cases.
        ASSERT_EQ(device->CreateShaderResourceView(texture, c.described ? &desc : nullptr, &view),
                  c.expected);
        // A refused creation must leave the out pointer empty, and the checks below need a real
        // view.
        if (c.expected != S_OK) {
            EXPECT_FALSE(view);
            continue;
        }
        // Reads back the view's dimension, the format picked through UNKNOWN, and the resource the
        // view was created on.
        D3D11_SHADER_RESOURCE_VIEW_DESC made{};
        view->GetDesc(&made);
        EXPECT_EQ(made.ViewDimension, c.dimension);
        EXPECT_EQ(made.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
        Com<ID3D11Resource> viewed;
        view->GetResource(&viewed);
        EXPECT_EQ(viewed.get(), texture.get());
        // Any view can be given to GenerateMips; none of these textures asked for it, so nothing happens.
        context->GenerateMips(view);
    }
    // Submits the GenerateMips calls queued in the loop.
    context->Flush();
}

// GenerateMips fills every level below the view's most detailed one from the level above; a texture made
// without the flag is left as it is.
TEST_F(D3D11Test, GenerateMipsFillsTheChainOfATwoDimensionalTexture) {
    // MipLevels 0 gives 3 levels. The plain texture is made from this same description with only
    // the GENERATE_MIPS flag cleared, so it keeps both bindings.
    D3D11_TEXTURE2D_DESC desc{4,
                              4,
                              0,
                              1,
                              DXGI_FORMAT_R8G8B8A8_UNORM,
                              {1, 0},
                              D3D11_USAGE_DEFAULT,
                              D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET,
                              0,
                              D3D11_RESOURCE_MISC_GENERATE_MIPS};
    // Left half red, right half blue.
    std::vector<uint8_t> top(4 * 4 * 4);
    // Texels are 4 bytes in row-major order, so (y * 4 + x) * 4 is the first byte of texel (x, y);
    // for example, x 3 and y 1 give byte 28. Green stays at the vector's zero.
    for (UINT y = 0; y < 4; ++y) {
        for (UINT x = 0; x < 4; ++x) {
            uint8_t* texel = &top[(y * 4 + x) * 4];
            texel[0] = x < 2 ? 200 : 0;
            texel[2] = x < 2 ? 0 : 100;
            texel[3] = 255;
        }
    }
    Com<ID3D11Texture2D> mipmapped;
    Com<ID3D11Texture2D> plain;
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &mipmapped), S_OK);
    desc.MiscFlags = 0;
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &plain), S_OK);
    for (ID3D11Texture2D* texture : {mipmapped.get(), plain.get()}) {
        // The row pitch is 16 bytes, 4 texels of 4 bytes. Only level 0 is written; the depth pitch
        // is unused for a 2-D texture.
        context->UpdateSubresource(texture, 0, nullptr, top.data(), 16, 0);
        Com<ID3D11ShaderResourceView> view;
        ASSERT_EQ(device->CreateShaderResourceView(texture, nullptr, &view), S_OK);
        context->GenerateMips(view);
    }

    // Each texel of the 2x2 level averages a 2x2 block of the top level. The colour boundary lies
    // between columns 1 and 2, so column 0 is pure red (200) and column 1 pure blue (100).
    const Image middle = ReadImage(device, context, mipmapped, 1);
    EXPECT_EQ(middle.At(0, 1), (Rgba{200, 0, 0, 255}));
    EXPECT_EQ(middle.At(1, 0), (Rgba{0, 0, 100, 255}));
    // The 1x1 level averages all 16 texels. Half red and half blue give r = 200 / 2 = 100 and b =
    // 100 / 2 = 50, with 2 of tolerance for filtering and rounding.
    const Rgba smallest = ReadImage(device, context, mipmapped, 2).At(0, 0);
    EXPECT_NEAR(smallest.r, 100, 2);
    EXPECT_NEAR(smallest.b, 50, 2);
    EXPECT_EQ(smallest.a, 255);
    // The plain texture's level 1 was never written, and GenerateMips left it alone, so the test
    // expects all zeros there.
    EXPECT_EQ(ReadImage(device, context, plain, 1).At(0, 0), (Rgba{0, 0, 0, 0}));
}

// A 3-D texture's chain is made from its volume: the smallest level of a uniform volume has its colour.
TEST_F(D3D11Test, GenerateMipsOnAThreeDimensionalTexture) {
    // MipLevels 0 gives levels of 4, 2 and 1 texels along each axis.
    const D3D11_TEXTURE3D_DESC desc{4,
                                    4,
                                    4,
                                    0,
                                    DXGI_FORMAT_R8G8B8A8_UNORM,
                                    D3D11_USAGE_DEFAULT,
                                    D3D11_BIND_SHADER_RESOURCE,
                                    0,
                                    D3D11_RESOURCE_MISC_GENERATE_MIPS};
    Com<ID3D11Texture3D> volume;
    ASSERT_EQ(device->CreateTexture3D(&desc, nullptr, &volume), S_OK);
    std::vector<uint8_t> texels(4 * 4 * 4 * 4);
    // Every texel is green 180 with alpha 255, and red and blue stay zero. Averaging such a
    // uniform volume keeps the same colour at every level.
    for (size_t i = 0; i < texels.size(); i += 4) {
        texels[i + 1] = 180;
        texels[i + 3] = 255;
    }
    // A row pitch of 16 bytes (4 texels) and a depth pitch of 64 bytes (4 rows) match the tightly
    // packed vector.
    context->UpdateSubresource(volume, 0, nullptr, texels.data(), 16, 64);
    Com<ID3D11ShaderResourceView> view;
    ASSERT_EQ(device->CreateShaderResourceView(volume, nullptr, &view), S_OK);
    context->GenerateMips(view);

    // The pixel shader samples level 2, the single-texel level, when x < 1 and level 0 at an
    // arbitrary point otherwise. Both must give the volume's colour, which shows the generated
    // smallest level matches the written top level.
    const std::string shader = R"(
Texture3D box : register(t0);
SamplerState smp : register(s0);
struct VInput { float4 position : POSITION; };
float4 main(VInput input) : SV_POSITION { return float4(input.position.xyz, 1.0); }
float4 PShader(float4 position : SV_POSITION) : SV_TARGET {
    return position.x < 1.0 ? box.SampleLevel(smp, float3(0.5, 0.5, 0.5), 2)
                            : box.SampleLevel(smp, float3(0.1, 0.9, 0.6), 0);
}
)";
    // Pixel centres lie at x 0.5 and 1.5, so At(0, 0) takes the level-2 branch and At(1, 0) takes
    // the level-0 branch.
    const Image image = DrawSampling(shader, {view}, 2, 1);
    EXPECT_EQ(image.At(0, 0), (Rgba{0, 180, 0, 255}));
    EXPECT_EQ(image.At(1, 0), (Rgba{0, 180, 0, 255}));
}
