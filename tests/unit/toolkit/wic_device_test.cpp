// Images decoded by the imaging component and made into textures by the Direct3D 11 layer, under the Vulkan
// validation layer. Each test runs in a process of its own (one per discovered test), so the factory that the
// loader keeps for the process is made afresh for each: the tests of COM and of the version-1 factory need
// that.
#include <gtest/gtest.h>
#include <wincodec.h>

#include <cstring>
#include <thread>
#include <vector>

#include "WICTextureLoader.h"
#include "com_holder.h"
#include "d3d11_device_fixture.h"
#include "fresh_process.h"
#include "scoped_setting.h"
#include "temp_folder.h"
#include "test_images.h"
#include "texture_desc.h"
#include "wide_text.h"

using namespace Toolkit;

namespace {

class WicLoaderTest : public D3D11DeviceTest {
protected:
    // The fixture's device is made for this one feature level only; WicLoaderLevel91Test passes
    // 9_1 so the loader meets a lower size limit.
    explicit WicLoaderTest(D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0) : D3D11DeviceTest({level}, 0) {}

    void SetUp() override {
        // COM comes first so the loader can make its imaging factory; if this assertion fails,
        // gtest returns from SetUp before the device is made.
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        D3D11DeviceTest::SetUp();
    }
    void TearDown() override {
        D3D11DeviceTest::TearDown();
        CoUninitialize();
    }

    // Asks for both outputs and returns the HRESULT unchanged, so tests can compare error codes; a
    // maxsize of 0 is passed through as it is.
    HRESULT Load(const Bytes& image, Com<ID3D11Resource>& texture, size_t maxsize = 0) {
        Com<ID3D11ShaderResourceView> view;
        const HRESULT hr =
            CreateWICTextureFromMemory(device, image.data(), image.size(), &texture, &view, maxsize);
        if (SUCCEEDED(hr)) {
            // The view is of the texture, in its format.
            D3D11_SHADER_RESOURCE_VIEW_DESC viewDesc{};
            view->GetDesc(&viewDesc);
            EXPECT_EQ(viewDesc.Format, Desc(texture).Format);
            EXPECT_EQ(viewDesc.ViewDimension, D3D11_SRV_DIMENSION_TEXTURE2D);
        }
        return hr;
    }

    D3D11_TEXTURE2D_DESC Desc(ID3D11Resource* resource) { return Texture2DDesc(resource); }

    // The bytes of one texel, read through a staging copy.
    Bytes Texel(ID3D11Resource* resource, UINT x, UINT y, UINT bytesPerTexel) {
        // The copied description keeps size, format and mip count; only usage, binding and CPU
        // access change, because a default-usage texture cannot be mapped for reading.
        D3D11_TEXTURE2D_DESC desc = Desc(resource);
        desc.Usage = D3D11_USAGE_STAGING;
        desc.BindFlags = 0;
        desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        Com<ID3D11Texture2D> staging;
        EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &staging), S_OK);
        // Returning empty makes the caller's size comparison fail instead of using a null texture.
        if (!staging) {
            return {};
        }
        context->CopyResource(staging, resource);
        D3D11_MAPPED_SUBRESOURCE mapped{};
        EXPECT_EQ(context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
        if (mapped.pData == nullptr) {
            return {};
        }
        // Rows are RowPitch bytes apart, which may exceed width times texel size: texel (63, 31)
        // of 4 bytes with a 256-byte pitch starts at 31 * 256 + 252.
        const auto* at =
            static_cast<const uint8_t*>(mapped.pData) + size_t(y) * mapped.RowPitch + x * bytesPerTexel;
        Bytes texel(at, at + bytesPerTexel);
        context->Unmap(staging, 0);
        return texel;
    }
};

// colorType follows the PNG standard (0 gray, 2 RGB, 3 palette, 4 gray with alpha, 6 RGBA); width
// and height default to a single pixel.
PngImage Png(int colorType, int bitDepth, Bytes rows, uint32_t width = 1, uint32_t height = 1) {
    PngImage png;
    png.colorType = colorType;
    png.bitDepth = bitDepth;
    png.rows = std::move(rows);
    png.width = width;
    png.height = height;
    return png;
}

// Giving the image a rendering intent marks it sRGB; the format cases expect that marker to select
// the _SRGB texture format.
PngImage WithSrgb(PngImage png) {
    png.srgbIntent = 0;
    return png;
}

struct FormatCase {
    const char* name;
    Bytes image;
    DXGI_FORMAT format;
    UINT bytesPerTexel;
    Bytes texel; // texel (0, 0)
    int tolerance = 0;
};

TEST_F(WicLoaderTest, ImagesBecomeTexturesOfTheirFormat) {
    // A 4-bit palette image two pixels wide: the byte 0x10 holds index 1 then index 0, so texel
    // (0, 0) is palette entry 1, (1, 2, 3), with the second alpha, 77.
    PngImage palette = Png(3, 4, {0x10}, 2);
    palette.palette = {200, 100, 50, 1, 2, 3};
    palette.alphas = {255, 77};
    Bytes rgb(8 * 8 * 3);
    for (size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = 250;
        rgb[i + 1] = 128;
        rgb[i + 2] = 10;
    }
    // Expected bytes follow the texture format: BGRA formats swap red and blue; 16-bit PNG samples
    // are big-endian and come out little-endian, so 0x1234 reads 0x34, 0x12; RGB without alpha
    // gains 0xFF or 0xFFFF; the set top bit of 1-bit gray is 255; BMP stores blue first, so {50,
    // 100, 200} reads red 200; the GIF's first pixel is entry 1, (6, 5, 4), with alpha 0; EXIF
    // colour space 1 picks the sRGB format and 0xFFFF does not.
    const FormatCase cases[] = {
        {"RGB8 PNG", EncodePng(Png(2, 8, {10, 20, 30})), DXGI_FORMAT_R8G8B8A8_UNORM, 4, {10, 20, 30, 0xFF}},
        {"RGBA8 PNG",
         EncodePng(Png(6, 8, {10, 20, 30, 40})),
         DXGI_FORMAT_B8G8R8A8_UNORM,
         4,
         {30, 20, 10, 40}},
        {"RGB8 PNG, sRGB",
         EncodePng(WithSrgb(Png(2, 8, {10, 20, 30}))),
         DXGI_FORMAT_R8G8B8A8_UNORM_SRGB,
         4,
         {10, 20, 30, 0xFF}},
        {"RGBA8 PNG, sRGB",
         EncodePng(WithSrgb(Png(6, 8, {10, 20, 30, 40}))),
         DXGI_FORMAT_B8G8R8A8_UNORM_SRGB,
         4,
         {30, 20, 10, 40}},
        {"gray8 PNG", EncodePng(Png(0, 8, {99})), DXGI_FORMAT_R8_UNORM, 1, {99}},
        {"gray16 PNG", EncodePng(Png(0, 16, {0x12, 0x34})), DXGI_FORMAT_R16_UNORM, 2, {0x34, 0x12}},
        {"4-bit palette PNG", EncodePng(palette), DXGI_FORMAT_R8G8B8A8_UNORM, 4, {1, 2, 3, 77}},
        {"1-bit gray PNG", EncodePng(Png(0, 1, {0x80}, 2)), DXGI_FORMAT_R8_UNORM, 1, {255}},
        {"RGB16 PNG",
         EncodePng(Png(2, 16, {1, 2, 3, 4, 5, 6})),
         DXGI_FORMAT_R16G16B16A16_UNORM,
         8,
         {2, 1, 4, 3, 6, 5, 0xFF, 0xFF}},
        {"JPEG", EncodeJpeg(8, 8, 3, rgb), DXGI_FORMAT_R8G8B8A8_UNORM, 4, {250, 128, 10, 0xFF}, 3},
        {"JPEG, EXIF sRGB",
         EncodeJpeg(8, 8, 3, rgb, uint16_t{1}),
         DXGI_FORMAT_R8G8B8A8_UNORM_SRGB,
         4,
         {250, 128, 10, 0xFF},
         3},
        {"JPEG, EXIF uncalibrated",
         EncodeJpeg(8, 8, 3, rgb, uint16_t{0xFFFF}),
         DXGI_FORMAT_R8G8B8A8_UNORM,
         4,
         {250, 128, 10, 0xFF},
         3},
        {"GIF", EncodeGif(2, 1, {9, 8, 7, 6, 5, 4}, {1, 0}, 1), DXGI_FORMAT_R8G8B8A8_UNORM, 4, {6, 5, 4, 0}},
        {"TIFF",
         EncodeTiff(1, 1, 4, {200, 100, 50, 255}),
         DXGI_FORMAT_R8G8B8A8_UNORM,
         4,
         {200, 100, 50, 255}},
        {"BMP", EncodeBmp(1, 1, 24, {50, 100, 200}), DXGI_FORMAT_R8G8B8A8_UNORM, 4, {200, 100, 50, 255}},
        {"BMP with alpha",
         EncodeBmp(1, 1, 32, {50, 100, 200, 60}),
         DXGI_FORMAT_B8G8R8A8_UNORM,
         4,
         {50, 100, 200, 60}},
    };
    for (const FormatCase& c : cases) {
        // SCOPED_TRACE adds the case name to every failure in this iteration; an ASSERT failure
        // still ends the whole test and skips the later cases.
        SCOPED_TRACE(c.name);
        Com<ID3D11Resource> texture;
        ASSERT_EQ(Load(c.image, texture), S_OK);
        const D3D11_TEXTURE2D_DESC desc = Desc(texture);
        EXPECT_EQ(desc.Format, c.format);
        // Each case expects a single mip level, default usage and only the shader-resource binding
        // from the plain entry point.
        EXPECT_EQ(desc.MipLevels, 1u);
        EXPECT_EQ(desc.Usage, D3D11_USAGE_DEFAULT);
        EXPECT_EQ(desc.BindFlags, UINT(D3D11_BIND_SHADER_RESOURCE));
        const Bytes texel = Texel(texture, 0, 0, c.bytesPerTexel);
        ASSERT_EQ(texel.size(), c.texel.size());
        for (size_t i = 0; i < texel.size(); ++i) {
            EXPECT_NEAR(texel[i], c.texel[i], c.tolerance) << "byte " << i;
        }
    }
}

TEST_F(WicLoaderTest, ForcedSrgbAndTheOtherFlagsReachTheTexture) {
    const Bytes png = EncodePng(Png(6, 8, {10, 20, 30, 40}));
    Com<ID3D11Resource> texture;
    // The true argument forces sRGB: this PNG has no sRGB marker, yet the format becomes the _SRGB
    // variant, and the render-target flag reaches the texture beside the shader-resource one.
    ASSERT_EQ(CreateWICTextureFromMemoryEx(device, png.data(), png.size(), 0, D3D11_USAGE_DEFAULT,
                                           D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET, 0, 0, true,
                                           &texture, nullptr),
              S_OK);
    const D3D11_TEXTURE2D_DESC desc = Desc(texture);
    EXPECT_EQ(desc.Format, DXGI_FORMAT_B8G8R8A8_UNORM_SRGB);
    EXPECT_EQ(desc.BindFlags, UINT(D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET));
}

// Left half red, right half blue, in RGB8.
Bytes HalvesPng(uint32_t width, uint32_t height) {
    // Three bytes per pixel; each pixel sets only red (x below width / 2) or blue, so at width 256
    // columns 0 to 127 are red and 128 to 255 blue.
    Bytes rows(size_t(width) * height * 3);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* at = rows.data() + (size_t(y) * width + x) * 3;
            at[x < width / 2 ? 0 : 2] = 255;
        }
    }
    return EncodePng(Png(2, 8, rows, width, height));
}

TEST_F(WicLoaderTest, LargerImagesAreScaledToTheMaximumKeepingTheirShape) {
    struct ScaleCase {
        uint32_t width, height;
        size_t maxsize;
        UINT expectedWidth, expectedHeight;
    };
    // The longer side becomes maxsize and the shorter keeps the ratio: 256 x 128 at 64 scales by
    // 0.25 to 64 x 32; maxsize 0 sets no limit of its own, so 100 x 100 stays.
    const ScaleCase cases[] = {
        {256, 128, 64, 64, 32},
        {128, 256, 64, 32, 64},
        {1000, 2, 64, 64, 1}, // 0.128 rows become 1
        {100, 100, 0, 100, 100},
    };
    for (const ScaleCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        Com<ID3D11Resource> texture;
        ASSERT_EQ(Load(HalvesPng(c.width, c.height), texture, c.maxsize), S_OK);
        const D3D11_TEXTURE2D_DESC desc = Desc(texture);
        EXPECT_EQ(desc.Width, c.expectedWidth);
        EXPECT_EQ(desc.Height, c.expectedHeight);
        // The corners show the image is scaled, not cropped or flipped: top-left stays red and
        // bottom-right blue.
        EXPECT_EQ(Texel(texture, 0, 0, 4), (Bytes{255, 0, 0, 255}));
        EXPECT_EQ(Texel(texture, c.expectedWidth - 1, c.expectedHeight - 1, 4), (Bytes{0, 0, 255, 255}));
    }
}

// A feature level 9_1 device takes 2-D textures up to 2048 on a side.
class WicLoaderLevel91Test : public WicLoaderTest {
protected:
    WicLoaderLevel91Test() : WicLoaderTest(D3D_FEATURE_LEVEL_9_1) {}
};

TEST_F(WicLoaderLevel91Test, TheFeatureLevelSetsTheMaximum) {
    Com<ID3D11Resource> texture;
    // No maxsize is given, so the device's 2048 limit applies: 4096 x 16 halves to 2048 x 8.
    ASSERT_EQ(Load(HalvesPng(4096, 16), texture), S_OK);
    const D3D11_TEXTURE2D_DESC desc = Desc(texture);
    EXPECT_EQ(desc.Width, 2048u);
    EXPECT_EQ(desc.Height, 8u);
}

TEST_F(WicLoaderTest, WithoutFormatSupportTheTextureIsRgba) {
    // The setting names CheckFormatSupport; under it the gray8 image, R8_UNORM in the format test,
    // falls back to RGBA with the gray copied into red, green and blue.
    ScopedSetting noSupport("KEST_SIM_D3D11_FAIL", "CheckFormatSupport");
    Com<ID3D11Resource> texture;
    ASSERT_EQ(Load(EncodePng(Png(0, 8, {99})), texture), S_OK);
    EXPECT_EQ(Desc(texture).Format, DXGI_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(Texel(texture, 0, 0, 4), (Bytes{99, 99, 99, 255}));
}

class WicLoaderTestCodec : public WicLoaderTest {
protected:
    // A member, so the setting is made when the fixture is constructed, before SetUp runs and
    // makes the device.
    ScopedSetting testCodec{"KEST_SIM_WIC_TEST_CODEC", "1"};
};

TEST_F(WicLoaderTestCodec, PixelFormatsWithoutATextureFormat) {
    const GUID unknown = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    const std::pair<const GUID*, HRESULT> cases[] = {
        {&GUID_WICPixelFormat96bppRGBFixedPoint, E_FAIL},
        {&unknown, HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED)},
        // Its conversion to 16bppBGRA5551 is one the converter does not make.
        {&GUID_WICPixelFormat16bppBGR555, E_UNEXPECTED},
    };
    for (const auto& [format, expected] : cases) {
        Com<ID3D11Resource> texture;
        EXPECT_EQ(Load(EncodeTestContainer(*format, 1, 1, 16, Bytes(16, 0)), texture), expected);
        EXPECT_EQ(texture.get(), nullptr);
    }
}

TEST_F(WicLoaderTestCodec, SixteenKSquaredAt128BitsOverflowsBeforeAnyAllocation) {
    Com<ID3D11Resource> texture;
    // 16384 rows of 16384 * 16 = 262144 bytes total 2^32 bytes, one more than a 32-bit count
    // holds; the pixel data is empty, so the error comes from the size arithmetic, not from
    // reading.
    EXPECT_EQ(
        Load(EncodeTestContainer(GUID_WICPixelFormat128bppRGBAFloat, 16384, 16384, 16384 * 16, {}), texture),
        HRESULT_FROM_WIN32(ERROR_ARITHMETIC_OVERFLOW));
}

TEST_F(WicLoaderTestCodec, RgbFloatHasAFormatOnTheVersionTwoFactory) {
    const float pixel[3] = {0.25f, 0.5f, 1.0f};
    Bytes bytes(sizeof pixel);
    // The texel must equal these 12 bytes exactly, so the floats reach the texture bit for bit,
    // not converted.
    std::memcpy(bytes.data(), pixel, sizeof pixel);
    Com<ID3D11Resource> texture;
    ASSERT_EQ(Load(EncodeTestContainer(GUID_WICPixelFormat96bppRGBFloat, 1, 1, 12, bytes), texture), S_OK);
    EXPECT_EQ(Desc(texture).Format, DXGI_FORMAT_R32G32B32_FLOAT);
    EXPECT_EQ(Texel(texture, 0, 0, 12), bytes);
}

// The loader's imaging factory, once made, stays for the life of the process (as on Windows): what happens
// before it exists is seen in a fresh process of the test program, whatever this one ran before.
TEST_F(WicLoaderTestCodec, RgbFloatHasNoFormatOnTheVersionOneFactory) {
    // Made before the child process starts, so the loader's first factory there is made under it;
    // the same float image that loads in the test above is then refused.
    ScopedSetting noVersion2("KEST_SIM_WIC_FACTORY", "1");
    InAFreshProcess([&] {
        Com<ID3D11Resource> texture;
        EXPECT_EQ(
            Load(EncodeTestContainer(GUID_WICPixelFormat96bppRGBFloat, 1, 1, 12, Bytes(12, 0)), texture),
            HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));
    });
}

TEST_F(WicLoaderTest, ArgumentsAndSizesAreCheckedBeforeDecoding) {
    const Bytes png = EncodePng(Png(2, 8, {1, 2, 3}));
    // Non-null sentinels: the zero-size call is expected to set both outputs to nullptr when it
    // fails.
    ID3D11Resource* texture = reinterpret_cast<ID3D11Resource*>(1);
    ID3D11ShaderResourceView* view = reinterpret_cast<ID3D11ShaderResourceView*>(1);
    EXPECT_EQ(CreateWICTextureFromMemory(device, png.data(), 0, &texture, &view), E_FAIL);
    EXPECT_EQ(texture, nullptr);
    EXPECT_EQ(view, nullptr);
    // Never read: the size alone refuses it.
    EXPECT_EQ(CreateWICTextureFromMemory(device, png.data(), size_t{1} << 32, &texture, &view),
              HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE));
    EXPECT_EQ(CreateWICTextureFromMemory(nullptr, png.data(), png.size(), &texture, &view), E_INVALIDARG);
    EXPECT_EQ(CreateWICTextureFromMemory(device, nullptr, png.size(), &texture, &view), E_INVALIDARG);
    EXPECT_EQ(CreateWICTextureFromMemory(device, png.data(), png.size(), nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(CreateWICTextureFromFile(device, nullptr, &texture, &view), E_INVALIDARG);

    // Either output alone.
    Com<ID3D11ShaderResourceView> onlyView;
    EXPECT_EQ(CreateWICTextureFromMemory(device, png.data(), png.size(), nullptr, &onlyView), S_OK);
    EXPECT_NE(onlyView.get(), nullptr);
    Com<ID3D11Resource> onlyTexture;
    EXPECT_EQ(CreateWICTextureFromMemory(device, png.data(), png.size(), &onlyTexture, nullptr), S_OK);
    EXPECT_NE(onlyTexture.get(), nullptr);
}

TEST_F(WicLoaderTest, FilesLoadAndBadOnesFailWithTheirError) {
    TempFolder dir;
    const Bytes png = EncodePng(Png(2, 8, {10, 20, 30}));
    const auto path = dir.Write("image.png", std::string(png.begin(), png.end()));
    Com<ID3D11Resource> texture;
    Com<ID3D11ShaderResourceView> view;
    ASSERT_EQ(CreateWICTextureFromFile(device, Wide(path).c_str(), &texture, &view), S_OK);
    EXPECT_EQ(Texel(texture, 0, 0, 4), (Bytes{10, 20, 30, 255}));

    const auto missing = Wide(dir.Path() / "missing.png");
    // The folder exists and only the file is missing, so the error is FILE_NOT_FOUND, not the
    // PATH_NOT_FOUND a missing folder gives in the container tests.
    EXPECT_EQ(CreateWICTextureFromFile(device, missing.c_str(), &texture, &view),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    const auto cut = dir.Write("cut.png", std::string(png.begin(), png.end() - 20));
    // Cutting 20 bytes keeps the header readable, so the failure is BADIMAGE from the data, and
    // the output texture is empty afterwards.
    EXPECT_EQ(CreateWICTextureFromFile(device, Wide(cut).c_str(), &texture, &view), WINCODEC_ERR_BADIMAGE);
    EXPECT_EQ(texture.get(), nullptr);
    // An ICO file fails at decoder lookup with COMPONENTNOTFOUND rather than with a decoding
    // error.
    const auto ico = dir.Write("icon.ico", std::string("\0\0\1\0\1\0\20\20", 8) + std::string(64, '\0'));
    EXPECT_EQ(CreateWICTextureFromFile(device, Wide(ico).c_str(), &texture, &view),
              WINCODEC_ERR_COMPONENTNOTFOUND);
}

// Not derived from the fixture: COM is not initialised on this thread until the test does it.
void WithoutComThereIsNoFactoryUntilComComes() {
    Com<ID3D11Device> device;
    const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1, D3D11_SDK_VERSION,
                                &device, nullptr, nullptr),
              S_OK);
    const Bytes png = EncodePng(Png(2, 8, {1, 2, 3}));
    Com<ID3D11Resource> texture;
    // With no COM on this thread the loader gets no factory, and the load fails with E_NOINTERFACE
    // rather than the CO_E_NOTINITIALIZED that CoCreateInstance gives.
    EXPECT_EQ(CreateWICTextureFromMemory(device, png.data(), png.size(), &texture, nullptr), E_NOINTERFACE);
    // Tried again once COM is there.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    EXPECT_EQ(CreateWICTextureFromMemory(device, png.data(), png.size(), &texture, nullptr), S_OK);
    texture.Reset();
    CoUninitialize();
    // The factory stays for the process: a thread without COM now loads too, as on Windows.
    std::thread([&] {
        Com<ID3D11Resource> other;
        EXPECT_EQ(CreateWICTextureFromMemory(device, png.data(), png.size(), &other, nullptr), S_OK);
    }).join();
}

TEST(WicLoaderCom, WithoutComOnTheThreadThereIsNoFactory) {
    // InAFreshProcess runs the function in a new process, where the loader has not yet made its
    // factory; an ASSERT failure there returns only from the function.
    InAFreshProcess(WithoutComThereIsNoFactoryUntilComComes);
}

} // namespace
