// The backend's start-up failures and its shutdown before and after start-up.
#include <gtest/gtest.h>

#include "com_holder.h"
#include "d3d11_device_fixture.h"
#include "scoped_setting.h"
#include "validation_guard.h"
#include "test_backend.h"

#include <string>
#include <vector>

namespace {

// Shutdown without Initialize returns OK every time and never makes a window.
TEST(BackendLifetime, ShutdownBeforeInitializeDoesNothing) {
    TestBackend backend;
    EXPECT_EQ(backend.Shutdown(), Kest::BACKEND_OK);
    EXPECT_EQ(backend.Shutdown(), Kest::BACKEND_OK);
    EXPECT_EQ(backend.hwnd, nullptr);
}

// After a full start, the first Shutdown destroys the window and clears the device; the second
// must find nothing left, and the validation layer must report nothing.
TEST(BackendLifetime, SecondShutdownReleasesNothingAgain) {
    TestBackend backend;
    ASSERT_EQ(backend.Initialize("Twice View"), Kest::BACKEND_OK);
    const HWND window = backend.hwnd;
    EXPECT_EQ(backend.Shutdown(), Kest::BACKEND_OK);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(backend.device, nullptr);
    EXPECT_EQ(backend.Shutdown(), Kest::BACKEND_OK);
    ExpectNoValidationMessages();
}

// A windowless backend with no adopted device has nothing to draw with: Initialize fails without
// making a window, Clear refuses, and Shutdown still returns OK.
TEST(BackendLifetime, WindowlessWithoutADeviceFails) {
    TestBackend backend;
    backend.SetWindowless(true);
    EXPECT_EQ(backend.Initialize("No View"), Kest::BACKEND_FAILED);
    EXPECT_EQ(backend.hwnd, nullptr);
    EXPECT_FALSE(backend.initialized);
    EXPECT_FALSE(backend.Clear());
    EXPECT_EQ(backend.Shutdown(), Kest::BACKEND_OK);
}

// The extended-mode backend refuses both direct-mode switches, and EndFrame returns true at once
// without running the vsync callback.
TEST(BackendLifetime, AnsweringAsTheExtendedModeBackend) {
    TestBackend backend;
    bool called = false;
    backend.SetVsyncCallback([&] { called = true; });
    EXPECT_FALSE(backend.IsDirectMode());
    EXPECT_FALSE(backend.IsPortraitDisplay());
    EXPECT_EQ(backend.EnableDirectMode(), Kest::DIRECT_MODE_UNSUPPORTED);
    EXPECT_EQ(backend.DisableDirectMode(), Kest::DIRECT_MODE_UNSUPPORTED);
    EXPECT_TRUE(backend.EndFrame());
    EXPECT_FALSE(called);
}

// `failingMethod` is the method the simulated D3D11 is told to fail; `errorLines` must appear on
// standard error in this order.
struct StartFailure {
    const char* failingMethod;
    int result;
    std::vector<std::string> errorLines;
};

void PrintTo(const StartFailure& value, std::ostream* out) {
    *out << value.failingMethod;
}

class BackendStartFailureTest : public testing::TestWithParam<StartFailure> {};

TEST_P(BackendStartFailureTest, ReportsTheStepThatFailed) {
    const StartFailure& failure = GetParam();
    TestBackend backend;
    std::string errors;
    int result = 0;
    {
        // The block keeps the failure setting, and the capture of standard error, to Initialize
        // alone.
        ScopedSetting failing("KEST_SIM_D3D11_FAIL", failure.failingMethod);
        testing::internal::CaptureStderr();
        result = backend.Initialize("Failing View");
        errors = testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ(result, failure.result);
    EXPECT_FALSE(backend.initialized);
    size_t from = 0;
    for (const std::string& line : failure.errorLines) {
        // Each line is searched for after the end of the one before, so order is enforced. For
        // example, if the first line is found at 10 and is 5 long, the next search starts at 15. A
        // missing line leaves `from` where it was, so the lines after it are still checked.
        const size_t at = errors.find(line + "\n", from);
        EXPECT_NE(at, std::string::npos) << "missing, or out of order: " << line << "\nin:\n" << errors;
        from = at == std::string::npos ? from : at + line.size();
    }
    // The backend was never initialised, so Shutdown releases nothing; ReleaseWhatShutdownLeaves
    // gives back what the failed start made.
    EXPECT_EQ(backend.Shutdown(), Kest::BACKEND_OK);
    backend.ReleaseWhatShutdownLeaves();
    ExpectNoValidationMessages();
}

// Device and swap chain failures give BACKEND_FAILED with one line. Failures of GetBuffer or of
// the view give RENDER_TARGET_VIEW_FAILED and two lines, the view's before the backbuffer's.
INSTANTIATE_TEST_SUITE_P(
    Steps, BackendStartFailureTest,
    testing::Values(
        StartFailure{"CreateDevice", Kest::BACKEND_FAILED, {"Unable to initialize D3D swap chain."}},
        StartFailure{"CreateSwapChain", Kest::BACKEND_FAILED, {"Unable to initialize D3D swap chain."}},
        StartFailure{
            "CreateRenderTargetView",
            Kest::RENDER_TARGET_VIEW_FAILED,
            {"Unable to convert texture into rendertarget view.", "Unable to initialize D3D backbuffer."}},
        StartFailure{
            "GetBuffer",
            Kest::RENDER_TARGET_VIEW_FAILED,
            {"Unable to convert texture into rendertarget view.", "Unable to initialize D3D backbuffer."}}),
    [](const testing::TestParamInfo<StartFailure>& info) { return std::string(info.param.failingMethod); });

// The depth buffer and blend state are not essential: without them the backend still starts.
TEST(BackendLifetime, MissingDepthAndBlendStatesDoNotStopStartUp) {
    TestBackend backend;
    {
        // Three method names in one comma-separated list, all made to fail during this Initialize.
        ScopedSetting failing("KEST_SIM_D3D11_FAIL",
                              "CreateTexture2D,CreateDepthStencilState,CreateBlendState");
        ASSERT_EQ(backend.Initialize("Bare View"), Kest::BACKEND_OK);
    }
    // The failed texture leaves no depth view, and switching blending on and off without a blend
    // state must not stop binding or clearing.
    EXPECT_EQ(backend.depthStencilView, nullptr);
    backend.EnableAlphaBlending();
    EXPECT_TRUE(backend.BindBackBuffer());
    EXPECT_TRUE(backend.Clear());
    backend.DisableAlphaBlending();
    EXPECT_EQ(backend.Shutdown(), Kest::BACKEND_OK);
    ExpectNoValidationMessages();
}

class AdoptDeviceTest : public D3D11DeviceTest {
protected:
    // A 4x4 RGBA texture on device `on`; the resource only has to carry its device for AdoptDevice
    // to read.
    ID3D11Texture2D* MakeTexture(ID3D11Device* on) {
        D3D11_TEXTURE2D_DESC description{};
        description.Width = 4;
        description.Height = 4;
        description.MipLevels = 1;
        description.ArraySize = 1;
        description.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        description.SampleDesc.Count = 1;
        description.BindFlags = D3D11_BIND_SHADER_RESOURCE;
        ID3D11Texture2D* texture = nullptr;
        EXPECT_EQ(on->CreateTexture2D(&description, nullptr, &texture), S_OK);
        return texture;
    }
};

// A windowless backend takes over the device of a resource made elsewhere, and only that device.
TEST_F(AdoptDeviceTest, TakesTheDeviceOfTheFirstResourceOnly) {
    Com<ID3D11Texture2D> first;
    first.p = MakeTexture(device);
    Com<ID3D11Texture2D> second;
    second.p = MakeTexture(device);
    Com<ID3D11Device> otherDevice;
    const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    // A second hardware device at feature level 11_0, so `foreign` belongs to a device other than
    // the fixture's.
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1, D3D11_SDK_VERSION,
                                &otherDevice, nullptr, nullptr),
              S_OK);
    Com<ID3D11Texture2D> foreign;
    foreign.p = MakeTexture(otherDevice);

    TestBackend backend;
    backend.SetWindowless(true);
    // The first adoption takes both the fixture's device and its context. A second resource on the
    // same device is accepted, while one on another device is refused and leaves the device as it
    // was.
    EXPECT_TRUE(backend.AdoptDevice(first));
    EXPECT_EQ(backend.device, device.get());
    EXPECT_EQ(backend.context, context.get());
    EXPECT_TRUE(backend.AdoptDevice(second));
    EXPECT_FALSE(backend.AdoptDevice(foreign));
    EXPECT_EQ(backend.device, device.get());
    EXPECT_EQ(backend.Initialize("Adopted"), Kest::BACKEND_OK);
    EXPECT_EQ(backend.hwnd, nullptr);
    // Initialize found the device there and made nothing, so the backend is not initialised and Shutdown
    // releases nothing: the adopted references are given back here.
    EXPECT_EQ(backend.Shutdown(), Kest::BACKEND_OK);
    backend.ReleaseWhatShutdownLeaves();
}

} // namespace
