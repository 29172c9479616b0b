#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "d3d11_fixture.h"
#include "kest_platform/display_outputs.h"
#include "scoped_setting.h"
#include "validation_guard.h"
#include "x11_test_window.h"

namespace {

DXGI_SWAP_CHAIN_DESC SwapChainDesc(HWND window, UINT width, UINT height) {
    DXGI_SWAP_CHAIN_DESC desc{};
    desc.BufferDesc.Width = width;
    desc.BufferDesc.Height = height;
    desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc = {1, 0};
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = 1;
    desc.OutputWindow = window;
    desc.Windowed = TRUE;
    desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    desc.Flags = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
    return desc;
}

class SwapChainTest : public testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<X11TestWindow>(20, 30, 64, 48);
        if (!window->Valid()) {
            GTEST_SKIP() << "no X display";
        }
        const DXGI_SWAP_CHAIN_DESC desc = SwapChainDesc(window->Handle(), 64, 48);
        const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0};
        ASSERT_EQ(D3D11CreateDeviceAndSwapChain(
                      nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, levels, 2,
                      D3D11_SDK_VERSION, &desc, &swapChain, &device, nullptr, &context),
                  S_OK);
    }
    void TearDown() override {
        if (context) {
            context->ClearState();
        }
        swapChain.Reset();
        context.Reset();
        device.Reset();
        window.reset();
        ExpectNoValidationMessages();
    }

    std::unique_ptr<X11TestWindow> window;
    Com<IDXGISwapChain> swapChain;
    Com<ID3D11Device> device;
    Com<ID3D11DeviceContext> context;
};

} // namespace

TEST_F(SwapChainTest, BackBufferRendersPresentsAndReadsBack) {
    Com<ID3D11Texture2D> backBuffer;
    ASSERT_EQ(swapChain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&backBuffer)), S_OK);
    D3D11_TEXTURE2D_DESC desc{};
    backBuffer->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 64u);
    EXPECT_EQ(desc.Height, 48u);
    Com<ID3D11RenderTargetView> view;
    ASSERT_EQ(device->CreateRenderTargetView(backBuffer, nullptr, &view), S_OK);
    const float colour[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    context->ClearRenderTargetView(view, colour);
    context->Flush();
    EXPECT_EQ(swapChain->Present(1, 0), S_OK);
    // Other programs' windows may cover this one for a moment: raise it and present again before looking.
    long shown = -1;
    for (int attempt = 0; attempt < 5 && shown != 0x0000ff; ++attempt) {
        window->Raise();
        EXPECT_EQ(swapChain->Present(0, 0), S_OK);
        shown = window->PixelAt(32, 24);
    }
    EXPECT_EQ(shown, 0x0000ff) << "the window shows the presented frame";

    const Image image = ReadImage(device, context, backBuffer);
    ASSERT_FALSE(image.bytes.empty());
    EXPECT_EQ(image.At(10, 10), (Rgba{0, 0, 255, 255}));

    Com<IDXGISwapChain> again;
    EXPECT_EQ(swapChain->GetBuffer(1, IID_ID3D11Texture2D, reinterpret_cast<void**>(&again)),
              DXGI_ERROR_INVALID_CALL);
    // The back buffer cannot be resized while references to it remain; a clear the context has not carried
    // out yet is not one of them.
    EXPECT_EQ(swapChain->ResizeBuffers(0, 32, 32, DXGI_FORMAT_UNKNOWN, 0), DXGI_ERROR_INVALID_CALL);
    context->ClearRenderTargetView(view, colour);
    view.Reset();
    backBuffer.Reset();
    EXPECT_EQ(swapChain->ResizeBuffers(0, 32, 32, DXGI_FORMAT_UNKNOWN, 0), S_OK);
    DXGI_SWAP_CHAIN_DESC resized{};
    ASSERT_EQ(swapChain->GetDesc(&resized), S_OK);
    EXPECT_EQ(resized.BufferDesc.Width, 32u);
}

TEST_F(SwapChainTest, FullScreenCoversTheScreenAndComesBack) {
    ASSERT_EQ(swapChain->SetFullscreenState(TRUE, nullptr), S_OK);
    BOOL fullscreen = FALSE;
    ASSERT_EQ(swapChain->GetFullscreenState(&fullscreen, nullptr), S_OK);
    EXPECT_TRUE(fullscreen);
    int x = -1;
    int y = -1;
    unsigned width = 0;
    unsigned height = 0;
    ASSERT_TRUE(window->Geometry(x, y, width, height));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_GT(width, 64u);
    EXPECT_GT(height, 48u);
    EXPECT_EQ(swapChain->Present(0, 0), S_OK);

    ASSERT_EQ(swapChain->SetFullscreenState(FALSE, nullptr), S_OK);
    ASSERT_TRUE(window->Geometry(x, y, width, height));
    EXPECT_EQ(width, 64u);
    EXPECT_EQ(height, 48u);
}

// Full screen covers the output that holds the window's centre, as the windowing layer reports the outputs.
TEST_F(SwapChainTest, FullScreenCoversTheOutputUnderTheWindowsCentre) {
    using kest::platform::DisplayOutput;
    // The window (20, 30, 64 x 48) has its centre at (52, 54).
    const std::vector<DisplayOutput> outputs{{"DP-1", true, 0, 0, 40, 40, 60.0, {}, true},
                                             {"DP-2", true, 16, 8, 320, 200, 90.0, {}, false}};
    kest::platform::SetDisplayOutputSource([&] { return outputs; });
    const HRESULT entered = swapChain->SetFullscreenState(TRUE, nullptr);
    kest::platform::SetDisplayOutputSource({});
    ASSERT_EQ(entered, S_OK);
    std::tuple<int, int, unsigned, unsigned> placed{-1, -1, 0, 0};
    ASSERT_TRUE(
        window->Geometry(std::get<0>(placed), std::get<1>(placed), std::get<2>(placed), std::get<3>(placed)));
    EXPECT_EQ(placed, std::make_tuple(16, 8, 320u, 200u));
    ASSERT_EQ(swapChain->SetFullscreenState(FALSE, nullptr), S_OK);
}

TEST(SwapChainCreation, RefusesAWindowThatDoesNotExist) {
    const DXGI_SWAP_CHAIN_DESC desc = SwapChainDesc(nullptr, 64, 48);
    IDXGISwapChain* swapChain = nullptr;
    ID3D11Device* device = nullptr;
    EXPECT_EQ(D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                            D3D11_SDK_VERSION, &desc, &swapChain, &device, nullptr, nullptr),
              DXGI_ERROR_INVALID_CALL);
    EXPECT_EQ(swapChain, nullptr);
    EXPECT_EQ(device, nullptr);
}

// The system destroys its window before it takes the swap chain out of full screen and releases it.
TEST_F(SwapChainTest, OutlivesItsWindow) {
    ASSERT_EQ(swapChain->SetFullscreenState(TRUE, nullptr), S_OK);
    EXPECT_EQ(swapChain->Present(0, 0), S_OK);
    window->Destroy();
    const HRESULT hidden = swapChain->Present(0, 0);
    EXPECT_TRUE(SUCCEEDED(hidden)); // nothing to show, and no failure either
    EXPECT_NE(hidden, S_OK);
    EXPECT_EQ(swapChain->SetFullscreenState(FALSE, nullptr), S_OK);
    BOOL fullscreen = TRUE;
    swapChain->GetFullscreenState(&fullscreen, nullptr);
    EXPECT_FALSE(fullscreen);
}

namespace {

// A swap chain paced at 20 Hz (the rate is read when the swap chain is made).
class SwapChainPacing : public SwapChainTest {
protected:
    void SetUp() override {
        ScopedSetting refresh("KEST_SIM_REFRESH_HZ", "20");
        SwapChainTest::SetUp();
    }
};

} // namespace

// Interval 1 waits for the next refresh of the simulated rate; KEST_SIM_REFRESH_HZ sets it.
TEST_F(SwapChainPacing, IntervalOneFollowsTheRefreshRate) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i) {
        swapChain->Present(1, 0);
    }
    // Five refreshes at 20 Hz: at least four full periods (wide margin, no upper bound).
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(190));
}

// A frame presented without waiting is shown at the containing output's next vertical blank: until then the
// swap chain takes no other frame, and once the output's wait for the blank returns it takes one at once.
TEST_F(SwapChainPacing, TheOutputsBlankIsTheOneAFramePresentedWithoutWaitingWaitsFor) {
    Com<IDXGIOutput> output;
    ASSERT_EQ(swapChain->GetContainingOutput(&output), S_OK);
    DXGI_OUTPUT_DESC desc{};
    ASSERT_EQ(output->GetDesc(&desc), S_OK);
    EXPECT_TRUE(desc.AttachedToDesktop);

    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        EXPECT_TRUE(SUCCEEDED(swapChain->Present(1, DXGI_PRESENT_DO_NOT_WAIT)));
        EXPECT_EQ(swapChain->Present(1, DXGI_PRESENT_DO_NOT_WAIT), DXGI_ERROR_WAS_STILL_DRAWING);
        const auto waited = std::chrono::steady_clock::now();
        EXPECT_EQ(output->WaitForVBlank(), S_OK);
        // One 50 ms period at most (wide margin for a loaded machine).
        EXPECT_LT(std::chrono::steady_clock::now() - waited, std::chrono::milliseconds(200));
    }
}

namespace {

struct PresentCase {
    const char* name;
    const char* path; // KEST_D3D11_PRESENT
    DXGI_FORMAT format;
};

void PrintTo(const PresentCase& presentCase, std::ostream* out) {
    *out << presentCase.name;
}

class PresentPathTest : public testing::TestWithParam<PresentCase> {};

// Clears the back buffer to a colour, presents, and answers what the window shows at a point once the frame
// is there (other programs' windows may cover it for a moment).
long PresentAndLook(IDXGISwapChain* swapChain, ID3D11Device* device, ID3D11DeviceContext* context,
                    X11TestWindow& window, const float (&colour)[4], long expected, int x, int y) {
    Com<ID3D11Texture2D> backBuffer;
    Com<ID3D11RenderTargetView> view;
    if (swapChain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&backBuffer)) != S_OK ||
        device->CreateRenderTargetView(backBuffer, nullptr, &view) != S_OK) {
        return -1;
    }
    context->ClearRenderTargetView(view, colour);
    long shown = -1;
    for (int attempt = 0; attempt < 5 && shown != expected; ++attempt) {
        window.Raise();
        EXPECT_EQ(swapChain->Present(0, 0), S_OK);
        shown = window.PixelAt(x, y);
    }
    return shown;
}

} // namespace

// Each way of presenting puts every channel where the window's visual wants it, scales to a window of another
// size, and keeps up when the back buffer follows the window.
TEST_P(PresentPathTest, ShowsTheFrameAtEverySize) {
    X11TestWindow window(40, 60, 64, 48);
    if (!window.Valid()) {
        GTEST_SKIP() << "no X display";
    }
    DXGI_SWAP_CHAIN_DESC desc = SwapChainDesc(window.Handle(), 64, 48);
    desc.BufferDesc.Format = GetParam().format;
    Com<IDXGISwapChain> swapChain;
    Com<ID3D11Device> device;
    Com<ID3D11DeviceContext> context;
    {
        // Read when the swap chain is made.
        ScopedSetting path("KEST_D3D11_PRESENT", GetParam().path);
        ASSERT_EQ(D3D11CreateDeviceAndSwapChain(
                      nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr,
                      0, D3D11_SDK_VERSION, &desc, &swapChain, &device, nullptr, &context),
                  S_OK);
    }
    const float orange[4] = {1.0f, 0.2f, 0.0f, 1.0f};
    const float azure[4] = {0.0f, 0.6f, 1.0f, 1.0f};
    EXPECT_EQ(PresentAndLook(swapChain, device, context, window, orange, 0xff3300, 32, 24), 0xff3300);

    // A larger window than the back buffer: the frame is scaled over all of it.
    DXGI_MODE_DESC larger{};
    larger.Width = 96;
    larger.Height = 64;
    ASSERT_EQ(swapChain->ResizeTarget(&larger), S_OK);
    EXPECT_EQ(PresentAndLook(swapChain, device, context, window, azure, 0x0099ff, 90, 60), 0x0099ff);

    ASSERT_EQ(swapChain->ResizeBuffers(0, 96, 64, DXGI_FORMAT_UNKNOWN, 0), S_OK);
    EXPECT_EQ(PresentAndLook(swapChain, device, context, window, orange, 0xff3300, 90, 60), 0xff3300);
    EXPECT_EQ(PresentAndLook(swapChain, device, context, window, orange, 0xff3300, 2, 2), 0xff3300);

    context->ClearState();
    context.Reset();
    swapChain.Reset();
    device.Reset();
    ExpectNoValidationMessages();
}

INSTANTIATE_TEST_SUITE_P(Paths, PresentPathTest,
                         testing::Values(PresentCase{"ImagesRgba", "x11", DXGI_FORMAT_R8G8B8A8_UNORM},
                                         PresentCase{"ImagesBgra", "x11", DXGI_FORMAT_B8G8R8A8_UNORM},
                                         PresentCase{"VulkanRgba", "vulkan", DXGI_FORMAT_R8G8B8A8_UNORM},
                                         PresentCase{"VulkanBgra", "vulkan", DXGI_FORMAT_B8G8R8A8_UNORM}),
                         [](const testing::TestParamInfo<PresentCase>& info) {
                             return std::string(info.param.name);
                         });
