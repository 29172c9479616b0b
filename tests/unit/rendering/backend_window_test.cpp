// The backend's window, message pump, back buffer and presentation on the X display.
#include <gtest/gtest.h>

#include "com_holder.h"
#include "pixels.h"
#include "scoped_setting.h"
#include "validation_guard.h"
#include "test_backend.h"

#include "scoped_hmd_monitor.h"

#include <windows.h>

#include <chrono>

namespace {

// Each test starts from a backend initialized as "Unit View" and must shut down with BACKEND_OK
// and no validation messages.
class BackendWindowTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(backend.Initialize("Unit View"), Kest::BACKEND_OK); }
    void TearDown() override {
        EXPECT_EQ(backend.Shutdown(), Kest::BACKEND_OK);
        ExpectNoValidationMessages();
    }

    // What the pump returns once the queue has run dry.
    bool PumpAfterPosting(UINT message, WPARAM wParam) {
        // Posting puts the message on the window's queue, and the pump then dispatches it along
        // with anything else waiting.
        EXPECT_TRUE(PostMessageW(backend.hwnd, message, wParam, 0));
        return backend.PumpMessages();
    }

    TestBackend backend;
};

TEST_F(BackendWindowTest, WindowIsTitledByTheNameWithADefaultClientArea) {
    // No headset monitor was found, so the window takes the default 1280 x 720 client area instead
    // of a monitor's rectangle.
    ASSERT_FALSE(Kest::HmdMonitorFound);
    EXPECT_EQ(backend.windowTitle, L"Unit View");
    // The class name is the title with "_Class" appended.
    EXPECT_EQ(backend.windowClassName, L"Unit View_Class");
    RECT client{};
    ASSERT_TRUE(GetClientRect(backend.hwnd, &client));
    EXPECT_EQ(client.right - client.left, 1280);
    EXPECT_EQ(client.bottom - client.top, 720);
    const Kest::IntRect resolution = backend.GetResolution();
    EXPECT_EQ(resolution.left, 0);
    EXPECT_EQ(resolution.top, 0);
    EXPECT_EQ(resolution.right, 1280);
    EXPECT_EQ(resolution.bottom, 720);
}

TEST_F(BackendWindowTest, SecondInitializeMakesNothing) {
    const HWND window = backend.hwnd;
    ID3D11Device* const device = backend.device;
    // A second Initialize reports success but keeps the first window, the first device and the
    // first title.
    EXPECT_EQ(backend.Initialize("Other View"), Kest::BACKEND_OK);
    EXPECT_EQ(backend.hwnd, window);
    EXPECT_EQ(backend.device, device);
    EXPECT_EQ(backend.windowTitle, L"Unit View");
}

TEST_F(BackendWindowTest, EscapeEndsThePumpForGood) {
    EXPECT_TRUE(backend.PumpMessages());
    EXPECT_FALSE(PumpAfterPosting(WM_KEYDOWN, VK_ESCAPE));
    // Once Escape has stopped the pump, later calls keep returning false even with the queue
    // empty.
    EXPECT_FALSE(backend.PumpMessages());
}

TEST_F(BackendWindowTest, OtherKeysKeepThePumpRunning) {
    EXPECT_TRUE(PumpAfterPosting(WM_KEYDOWN, 'A'));
    EXPECT_TRUE(PumpAfterPosting(WM_KEYDOWN, VK_RETURN));
}

TEST_F(BackendWindowTest, ClosingTheWindowEndsThePump) {
    EXPECT_FALSE(PumpAfterPosting(WM_CLOSE, 0));
    // WM_CLOSE destroys the window as well as ending the pump.
    EXPECT_FALSE(IsWindow(backend.hwnd));
}

TEST_F(BackendWindowTest, ClearFillsTheBackBufferWithTheClearColour) {
    backend.SetClearColor(Kest::float4(0.0f, 1.0f, 0.0f, 1.0f));
    EXPECT_TRUE(backend.BindBackBuffer());
    EXPECT_TRUE(backend.Clear());
    Com<ID3D11Texture2D> buffer;
    ASSERT_EQ(backend.swapChain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&buffer)), S_OK);
    // (640, 360) is the centre of the 1280 x 720 buffer. Opaque green reads back as (0, 255, 0,
    // 255).
    EXPECT_EQ(ReadPixel(backend.device, backend.context, buffer, 640, 360), (Rgba{0, 255, 0, 255}));
    // Drops the reference GetBuffer added before the frame is presented.
    buffer.Reset();
    EXPECT_TRUE(backend.Present());
    EXPECT_TRUE(backend.PumpMessages());
}

TEST_F(BackendWindowTest, WaitForVsyncPacesOnItsTimer) {
    EXPECT_TRUE(backend.WaitForVsync());
    // Both calls must succeed.
    EXPECT_TRUE(backend.WaitForVsync());
}

// Runs each test twice, once with the depth buffer disabled and once with it enabled.
class DepthBufferTest : public testing::TestWithParam<bool> {};

TEST_P(DepthBufferTest, BackBufferIsBoundWithTheDepthViewOnlyWhenEnabled) {
    const bool depthEnabled = GetParam();
    TestBackend backend;
    // The flag is set before Initialize, and after Initialize the depth view exists exactly when
    // the flag is on.
    backend.SetDepthBufferEnabled(depthEnabled);
    ASSERT_EQ(backend.Initialize("Depth View"), Kest::BACKEND_OK);
    EXPECT_EQ(backend.depthStencilView != nullptr, depthEnabled);

    EXPECT_TRUE(backend.BindBackBuffer());
    Com<ID3D11RenderTargetView> boundView;
    Com<ID3D11DepthStencilView> boundDepth;
    // OMGetRenderTargets adds references, which are reset before Shutdown.
    backend.context->OMGetRenderTargets(1, &boundView, &boundDepth);
    EXPECT_EQ(boundView.get(), backend.backBufferView);
    EXPECT_EQ(boundDepth.get() != nullptr, depthEnabled);
    boundView.Reset();
    boundDepth.Reset();
    // ClearDepth is called in both cases, including when there is no depth view.
    backend.ClearDepth();
    EXPECT_TRUE(backend.Clear());

    EXPECT_EQ(backend.Shutdown(), Kest::BACKEND_OK);
    ExpectNoValidationMessages();
}

INSTANTIATE_TEST_SUITE_P(Depth, DepthBufferTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             // Names the two instances Enabled and Disabled instead of 0 and 1.
                             return info.param ? "Enabled" : "Disabled";
                         });

// Display discovery's result places the window: the monitor's size and origin, and full screen on it.
TEST(BackendOnHeadsetMonitor, WindowCoversTheMonitorFullScreen) {
    // The rectangle 100, 50 to 900, 650 is 800 x 600, which is the resolution expected below.
    const RECT monitor{100, 50, 900, 650};
    // Display discovery reports this rectangle for as long as found is in scope.
    const ScopedHmdMonitor found(&monitor);

    TestBackend backend;
    // Initialize prints the rectangle it placed the window on, so stdout is captured to check it.
    testing::internal::CaptureStdout();
    const int result = backend.Initialize("Monitor View");
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_EQ(result, Kest::BACKEND_OK);
    EXPECT_NE(printed.find("Rect: 100, 50, 900, 650\n"), std::string::npos) << printed;
    const Kest::IntRect resolution = backend.GetResolution();
    EXPECT_EQ(resolution.right, 800);
    EXPECT_EQ(resolution.bottom, 600);
    BOOL fullscreen = FALSE;
    ASSERT_EQ(backend.swapChain->GetFullscreenState(&fullscreen, nullptr), S_OK);
    EXPECT_TRUE(fullscreen);

    EXPECT_EQ(backend.Shutdown(), Kest::BACKEND_OK);
    ExpectNoValidationMessages();
}

// With vertical sync each present waits for the next refresh (4 Hz here); with interval 0 none does.
TEST(BackendPresent, VsyncPacesPresentsAndIntervalZeroDoesNot) {
    TestBackend backend;
    {
        // The simulated 4 Hz refresh applies only while Initialize runs inside this block.
        ScopedSetting refresh("KEST_SIM_REFRESH_HZ", "4");
        ASSERT_EQ(backend.Initialize("Paced View"), Kest::BACKEND_OK);
    }
    // Times three presents back to back with the steady clock.
    const auto secondsForThreePresents = [&backend] {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(backend.Present());
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    EXPECT_TRUE(backend.SetVSync(true));
    const double paced = secondsForThreePresents();
    // SetVSync returns the setting it was given in both calls here.
    EXPECT_FALSE(backend.SetVSync(false));
    const double unpaced = secondsForThreePresents();
    // Three presents on a 0.25 s grid span at least two intervals.
    EXPECT_GE(paced, 0.45);
    // Without pacing, three presents must finish in under two 0.25 s intervals, with some margin
    // left below 0.5 s.
    EXPECT_LT(unpaced, 0.45);
    EXPECT_EQ(backend.Shutdown(), Kest::BACKEND_OK);
    ExpectNoValidationMessages();
}

} // namespace
