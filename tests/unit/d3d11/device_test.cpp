/*
 * Exercises a D3D11 device with gtest cases: the fixture's device and context, device creation
 * with explicit flags and level lists, how long children outlive released device references, and
 * refusal of bad texture, buffer, view, sampler and shader inputs. TEST_F cases use the fixture's
 * device and context members, while plain TEST cases create and release their own device through
 * D3D11CreateDevice. Refusal cases share one pattern: take a valid description, break one field,
 * expect E_INVALIDARG, and check that the out pointer comes back null. Failure injection, format
 * support queries and shader bytecode checks finish the file.
 */
#include "d3d11_fixture.h"
#include "scoped_setting.h"
#include "validation_guard.h"

namespace {

// Base description for the refusal cases, each of which changes one field: one mip, one slice,
// RGBA8 UNORM, one sample, default usage, render-target and shader-resource binding, and no CPU
// access or misc flags.
D3D11_TEXTURE2D_DESC ColourDesc(UINT width, UINT height) {
    return {width,
            height,
            1,
            1,
            DXGI_FORMAT_R8G8B8A8_UNORM,
            {1, 0},
            D3D11_USAGE_DEFAULT,
            D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE,
            0,
            0};
}

} // namespace

TEST_F(D3D11Test, DeviceOffersItsInterfacesAndFeatureLevel) {
    // The fixture's device is expected at 11_1, while the next test asks for only 11_0 and gets
    // exactly that.
    EXPECT_EQ(device->GetFeatureLevel(), D3D_FEATURE_LEVEL_11_1);
    Com<ID3D11Device1> device1;
    EXPECT_EQ(device->QueryInterface(IID_ID3D11Device1, reinterpret_cast<void**>(&device1)), S_OK);
    Com<IDXGIDevice> dxgi;
    EXPECT_EQ(device->QueryInterface(IID_IDXGIDevice, reinterpret_cast<void**>(&dxgi)), S_OK);
    // The debug interface belongs to devices made with the debug flag.
    Com<ID3D11Debug> debug;
    EXPECT_EQ(device->QueryInterface(IID_ID3D11Debug, reinterpret_cast<void**>(&debug)), E_NOINTERFACE);
    EXPECT_EQ(context->GetType(), D3D11_DEVICE_CONTEXT_IMMEDIATE);
    Com<ID3D11Device> owner;
    // GetDevice hands back a counted reference, which the Com holder keeps, and the check compares
    // the two raw pointers.
    context->GetDevice(&owner);
    EXPECT_EQ(owner.get(), device.get());
}

TEST(D3D11Device, CreationFlagsAndFeatureLevels) {
    // A one-entry list, so the granted level can only be 11_0 and the debug flag is the only way
    // the debug interface appears.
    const D3D_FEATURE_LEVEL only110[] = {D3D_FEATURE_LEVEL_11_0};
    ID3D11Device* device = nullptr;
    D3D_FEATURE_LEVEL level{};
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr,
                                D3D11_CREATE_DEVICE_BGRA_SUPPORT | D3D11_CREATE_DEVICE_DEBUG, only110, 1,
                                D3D11_SDK_VERSION, &device, &level, nullptr),
              S_OK);
    EXPECT_EQ(level, D3D_FEATURE_LEVEL_11_0);
    ID3D11Debug* debug = nullptr;
    ASSERT_EQ(device->QueryInterface(IID_ID3D11Debug, reinterpret_cast<void**>(&debug)), S_OK);
    EXPECT_EQ(debug->ReportLiveDeviceObjects(D3D11_RLDO_DETAIL), S_OK);
    // The debug interface is released first so that the device's own Release is expected to drop
    // the last reference and return 0.
    debug->Release();
    EXPECT_EQ(device->Release(), 0u);

    // The list holds a single level that the device is expected to refuse.
    const D3D_FEATURE_LEVEL unknown[] = {static_cast<D3D_FEATURE_LEVEL>(0xc000)};
    EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, unknown, 1, D3D11_SDK_VERSION,
                                &device, nullptr, nullptr),
              DXGI_ERROR_UNSUPPORTED);
    // device still holds the pointer from the first creation, already released, so this passes
    // only if the failed call writes nullptr over it.
    EXPECT_EQ(device, nullptr);
    ExpectNoValidationMessages();
}

TEST(D3D11Device, ChildrenKeepTheDeviceAlive) {
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                &device, nullptr, &context),
              S_OK);
    const D3D11_TEXTURE2D_DESC desc = ColourDesc(4, 4);
    ID3D11Texture2D* texture = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &texture), S_OK);
    ID3D11RenderTargetView* view = nullptr;
    ASSERT_EQ(device->CreateRenderTargetView(texture, nullptr, &view), S_OK);
    context->OMSetRenderTargets(1, &view, nullptr);
    // Both outside references to the device go here, before the texture and view that were made
    // from it.
    context->Release();
    device->Release();
    // The texture still works through its own reference to the device.
    ID3D11Device* owner = nullptr;
    // GetDevice adds a reference, balanced by owner->Release below.
    texture->GetDevice(&owner);
    ASSERT_NE(owner, nullptr);
    D3D11_TEXTURE2D_DESC read{};
    texture->GetDesc(&read);
    EXPECT_EQ(read.Width, 4u);
    owner->Release();
    // Released while still bound: the context keeps it until the device goes.
    view->Release();
    texture->Release();
    ExpectNoValidationMessages();
}

TEST_F(D3D11Test, InvalidTextureDescriptionsAreRefused) {
    struct Case {
        const char* what;
        D3D11_TEXTURE2D_DESC desc;
    };
    D3D11_TEXTURE2D_DESC cube = ColourDesc(16, 16);
    // A cube texture needs six faces per cube, so an array of 4 is refused.
    cube.ArraySize = 4;
    cube.MiscFlags = D3D11_RESOURCE_MISC_TEXTURECUBE;
    cube.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    D3D11_TEXTURE2D_DESC mips = ColourDesc(16, 16);
    // A 16x16 texture has a full chain of 5 levels (16, 8, 4, 2, 1), so 6 levels are one too many.
    mips.MipLevels = 6;
    D3D11_TEXTURE2D_DESC format = ColourDesc(16, 16);
    format.Format = DXGI_FORMAT_P8;
    D3D11_TEXTURE2D_DESC immutable = ColourDesc(16, 16);
    immutable.Usage = D3D11_USAGE_IMMUTABLE;
    // Binding is reduced to shader resource, so the only fault left is the missing initial data,
    // which the loop never passes.
    immutable.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    D3D11_TEXTURE2D_DESC depthTarget = ColourDesc(16, 16);
    // A colour format bound for depth-stencil.
    depthTarget.BindFlags = D3D11_BIND_DEPTH_STENCIL;
    const Case cases[] = {
        {"zero width", ColourDesc(0, 16)},
        {"zero height", ColourDesc(16, 0)},
        {"too wide", ColourDesc(16385, 16)},
        {"too high", ColourDesc(16, 16385)},
        {"cube of 4 faces", cube},
        {"more mips than the chain", mips},
        {"unknown format", format},
        {"immutable without data", immutable},
        {"depth binding of a colour format", depthTarget},
    };
    for (const Case& c : cases) {
        // A non-null sentinel, so the null check below proves the failing call cleared the pointer
        // rather than leaving it alone.
        ID3D11Texture2D* texture = reinterpret_cast<ID3D11Texture2D*>(0x1);
        EXPECT_EQ(device->CreateTexture2D(&c.desc, nullptr, &texture), E_INVALIDARG) << c.what;
        EXPECT_EQ(texture, nullptr) << c.what;
    }
    Com<ID3D11Texture2D> largest;
    // 16384 is the largest width accepted, one below the 16385 refused above.
    const D3D11_TEXTURE2D_DESC limit = ColourDesc(16384, 1);
    EXPECT_EQ(device->CreateTexture2D(&limit, nullptr, &largest), S_OK);
}

TEST_F(D3D11Test, InvalidBufferDescriptionsAreRefused) {
    const char data[64] = {};
    // Both pitches are zero, and only cases with withData set pass this.
    const D3D11_SUBRESOURCE_DATA init{data, 0, 0};
    struct Case {
        const char* what;
        D3D11_BUFFER_DESC desc;
        bool withData;
    };
    const Case cases[] = {
        {"zero bytes", {0, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0}, true},
        {"immutable without data", {64, D3D11_USAGE_IMMUTABLE, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0}, false},
        {"immutable with CPU access",
         {64, D3D11_USAGE_IMMUTABLE, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0},
         true},
        {"dynamic without CPU write", {64, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0}, true},
        {"constant buffer not a multiple of 16",
         {40, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0},
         false},
    };
    for (const Case& c : cases) {
        ID3D11Buffer* buffer = nullptr;
        EXPECT_EQ(device->CreateBuffer(&c.desc, c.withData ? &init : nullptr, &buffer), E_INVALIDARG)
            << c.what;
        EXPECT_EQ(buffer, nullptr) << c.what;
    }
}

TEST_F(D3D11Test, ViewsNeedTheMatchingBindFlag) {
    D3D11_TEXTURE2D_DESC desc = ColourDesc(8, 8);
    // Render-target binding only, so of the three views below only the render-target view is
    // accepted.
    desc.BindFlags = D3D11_BIND_RENDER_TARGET;
    Com<ID3D11Texture2D> texture;
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &texture), S_OK);
    Com<ID3D11ShaderResourceView> srv;
    EXPECT_EQ(device->CreateShaderResourceView(texture, nullptr, &srv), E_INVALIDARG);
    Com<ID3D11DepthStencilView> dsv;
    EXPECT_EQ(device->CreateDepthStencilView(texture, nullptr, &dsv), E_INVALIDARG);
    Com<ID3D11RenderTargetView> rtv;
    EXPECT_EQ(device->CreateRenderTargetView(texture, nullptr, &rtv), S_OK);

    // A typeless view format is refused; a typed one of the same layout is taken.
    D3D11_TEXTURE2D_DESC typeless = ColourDesc(8, 8);
    typeless.Format = DXGI_FORMAT_R8G8B8A8_TYPELESS;
    typeless.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    // The same holder is reused for a second texture, whose typeless format needs a typed view
    // format.
    ASSERT_EQ(device->CreateTexture2D(&typeless, nullptr, &texture), S_OK);
    D3D11_SHADER_RESOURCE_VIEW_DESC view{};
    view.Format = DXGI_FORMAT_R8G8B8A8_TYPELESS;
    view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    // MostDetailedMip 0 and MipLevels 1 cover the texture's single level.
    view.Texture2D = {0, 1};
    EXPECT_EQ(device->CreateShaderResourceView(texture, &view, &srv), E_INVALIDARG);
    view.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    EXPECT_EQ(device->CreateShaderResourceView(texture, &view, &srv), S_OK);
    Com<ID3D11Resource> resource;
    srv->GetResource(&resource);
    // The view reports the texture it was created on, compared as plain addresses.
    EXPECT_EQ(static_cast<void*>(resource.get()), static_cast<void*>(texture.get()));
}

TEST_F(D3D11Test, SamplerAcceptsZeroAnisotropyAndRefusesBadModes) {
    // Linear filtering with wrap on all axes, no LOD bias, zero anisotropy, and an LOD range open
    // at the top.
    D3D11_SAMPLER_DESC desc{D3D11_FILTER_MIN_MAG_MIP_LINEAR,
                            D3D11_TEXTURE_ADDRESS_WRAP,
                            D3D11_TEXTURE_ADDRESS_WRAP,
                            D3D11_TEXTURE_ADDRESS_WRAP,
                            0,
                            0,
                            D3D11_COMPARISON_NEVER,
                            {0, 0, 0, 0},
                            0,
                            D3D11_FLOAT32_MAX};
    Com<ID3D11SamplerState> sampler;
    EXPECT_EQ(device->CreateSamplerState(&desc, &sampler), S_OK);
    // Zero lies below WRAP, the first address mode.
    desc.AddressU = static_cast<D3D11_TEXTURE_ADDRESS_MODE>(0);
    EXPECT_EQ(device->CreateSamplerState(&desc, &sampler), E_INVALIDARG);
    desc.AddressU = D3D11_TEXTURE_ADDRESS_WRAP;
    // 17 is one above the largest anisotropy accepted, 16.
    desc.MaxAnisotropy = 17;
    EXPECT_EQ(device->CreateSamplerState(&desc, &sampler), E_INVALIDARG);
}

TEST_F(D3D11Test, FailureInjectionFailsTheNamedMethods) {
    const D3D11_TEXTURE2D_DESC desc = ColourDesc(8, 8);
    Com<ID3D11Texture2D> texture;
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &texture), S_OK);
    {
        // Only the listed method names are expected to fail, with E_FAIL.
        ScopedSetting fail("KEST_SIM_D3D11_FAIL", "CreateRenderTargetView, CreateDepthStencilView");
        Com<ID3D11RenderTargetView> rtv;
        EXPECT_EQ(device->CreateRenderTargetView(texture, nullptr, &rtv), E_FAIL);
        EXPECT_EQ(rtv.get(), nullptr);
        Com<ID3D11Texture2D> other;
        // CreateTexture2D is not in the list, so it still succeeds and its texture can be read.
        EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &other), S_OK);
        Read(other);
    }
    {
        ScopedSetting fail("KEST_SIM_D3D11_FAIL", "CreateDevice");
        ID3D11Device* failed = nullptr;
        EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                    D3D11_SDK_VERSION, &failed, nullptr, nullptr),
                  DXGI_ERROR_UNSUPPORTED);
        EXPECT_EQ(failed, nullptr);
    }
}

TEST_F(D3D11Test, FormatSupportReportsWhatTheSystemUses) {
    UINT support = 0;
    ASSERT_EQ(device->CheckFormatSupport(DXGI_FORMAT_R8G8B8A8_UNORM, &support), S_OK);
    EXPECT_NE(support & D3D11_FORMAT_SUPPORT_TEXTURE2D, 0u);
    EXPECT_NE(support & D3D11_FORMAT_SUPPORT_RENDER_TARGET, 0u);
    // Block-compressed BC1 is expected to allow cube textures.
    ASSERT_EQ(device->CheckFormatSupport(DXGI_FORMAT_BC1_UNORM, &support), S_OK);
    EXPECT_NE(support & D3D11_FORMAT_SUPPORT_TEXTURECUBE, 0u);
    ASSERT_EQ(device->CheckFormatSupport(DXGI_FORMAT_D24_UNORM_S8_UINT, &support), S_OK);
    EXPECT_NE(support & D3D11_FORMAT_SUPPORT_DEPTH_STENCIL, 0u);
    // Unlike the creation calls, an unsupported format here fails with E_FAIL, not E_INVALIDARG.
    EXPECT_EQ(device->CheckFormatSupport(DXGI_FORMAT_P8, &support), E_FAIL);
}

TEST_F(D3D11Test, MalformedShaderBytecodeIsRefused) {
    // Two entry points in one source, so the same text gives both a vertex and a pixel shader.
    const std::string source = "float4 main(float4 p : POSITION) : SV_POSITION { return p; }\n"
                               "float4 PShader() : SV_TARGET { return float4(1, 0, 0, 1); }\n";
    const auto vsCode = Compile(source, "main", "vs_4_0");
    const auto psCode = Compile(source, "PShader", "ps_4_0");
    ASSERT_FALSE(vsCode.empty());
    // Drops the last 4 bytes of valid bytecode.
    std::vector<uint8_t> truncated(vsCode.begin(), vsCode.end() - 4);
    std::vector<uint8_t> corrupted = vsCode;
    // The SPIR-V follows the header and the input signature; garble the words after its own header.
    for (size_t i = corrupted.size() - 64; i < corrupted.size() - 32; ++i) {
        corrupted[i] = 0xA5;
    }
    struct Case {
        const char* what;
        const std::vector<uint8_t>* code;
    };
    const std::vector<uint8_t> empty;
    for (const Case& c : {Case{"empty", &empty}, Case{"truncated", &truncated},
                          Case{"corrupted SPIR-V", &corrupted}, Case{"pixel code", &psCode}}) {
        Com<ID3D11VertexShader> shader;
        EXPECT_EQ(device->CreateVertexShader(c.code->data(), c.code->size(), nullptr, &shader), E_INVALIDARG)
            << c.what;
        EXPECT_EQ(shader.get(), nullptr) << c.what;
    }
    Com<ID3D11PixelShader> pixel;
    EXPECT_EQ(device->CreatePixelShader(vsCode.data(), vsCode.size(), nullptr, &pixel), E_INVALIDARG);
}
