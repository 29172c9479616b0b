// The AMD direct-mode backend against the simulated library: start-up and each way it fails, frames on the
// two surfaces, callbacks paced by the vertical blanks, the direct-mode switches and shutting down.
#include <gtest/gtest.h>

#include "simulated_liquidvr.h"

#include "../../../src/Rendering/ReleaseAndClear.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace Kest;
using std::chrono::milliseconds;

// The tests expect the device, open, fence and vsync-event failures to end with the swap-chain
// line, and the display-mode, surface, resource and render-target failures to end with the
// back-buffer line.
const std::string kSwapChainFailed = "Unable to initialize D3D swap chain.";
const std::string kBackBufferFailed = "Unable to initialize D3D backbuffer.";

// One start-up failure: fail names a library call and the status it returns, as Call=code;
// d3d11Fail names a Direct3D 11 call to fail; result is what Start must return; lines must appear
// on the console in this order.
struct LadderCase {
    const char* name;
    const char* fail;
    const char* d3d11Fail;
    int result;
    std::vector<std::string> lines;
};

// Lets gtest print a case by its name.
void PrintTo(const LadderCase& value, std::ostream* out) {
    *out << value.name;
}

class FailureLadderTest : public testing::TestWithParam<LadderCase> {};

TEST_P(FailureLadderTest, InitializeFailsWithItsCodeAndLeavesNothingBehind) {
    const LadderCase& c = GetParam();
    SimulatedLiquidVrOptions options;
    options.fail = c.fail;
    options.d3d11Fail = c.d3d11Fail;
    // Every test builds the simulator with its options first and loads the library after it.
    SimulatedLiquidVr sim(options);
    ASSERT_TRUE(LoadAmdLiquidVr());
    {
        TestAmdBackend backend;
        int result = -1;
        // CaptureConsole runs the call and returns what it printed, which is then checked line by
        // line in order.
        const std::string console = CaptureConsole([&] { result = backend.Start(); });
        EXPECT_EQ(result, c.result);
        EXPECT_FALSE(backend.initialized);
        ExpectLinesInOrder(console, c.lines);
        backend.ReleaseWhatShutdownLeaves();
    }
    // g_amdDisplayManager lives outside the backend, so it is released on its own; after that the
    // simulator must hold no live object.
    ReleaseAndClear(g_amdDisplayManager);
    EXPECT_EQ(sim.LiveObjects(), 0) << "the destroyed backend released every object it made";
}

// The name lambda gives each case its own suffix in the test list. In the NoDisplayOpened case the
// OpenDisplay failure is printed, and then Start reports that no display was opened.
INSTANTIATE_TEST_SUITE_P(
    Steps, FailureLadderTest,
    testing::Values(
        LadderCase{"Device",
                   nullptr,
                   "CreateDevice",
                   BACKEND_FAILED,
                   {"Unable to create D3D11 device: 0x887A0004", kSwapChainFailed}},
        LadderCase{"LiquidVrDevice",
                   "CreateDevice=5",
                   nullptr,
                   DEVICE_CREATION_FAILED,
                   {"Error creating AMD D3D11 device: 5", kSwapChainFailed}},
        LadderCase{"OpenDevice",
                   "OpenDevice=5",
                   nullptr,
                   DEVICE_OPEN_FAILED,
                   {"Error opening AMD device: 5", kSwapChainFailed}},
        LadderCase{"Fence",
                   "CreateFence=5",
                   nullptr,
                   FENCE_CREATION_FAILED,
                   {"Error creating AMD fence: 5", kSwapChainFailed}},
        LadderCase{"VsyncEvent",
                   "SetVsyncEvent=5",
                   nullptr,
                   VSYNC_EVENT_FAILED,
                   {"Error creating AMD vsync event: 5", kSwapChainFailed}},
        LadderCase{"DisplayMode",
                   "GetDisplayMode=5",
                   nullptr,
                   BACKEND_FAILED,
                   {"Error getting display mode: 5", kBackBufferFailed}},
        LadderCase{"Surface",
                   "CreateSurface=5",
                   nullptr,
                   SURFACE_CREATION_FAILED,
                   {"Error creating AMD direct 2 display surface: 5", kBackBufferFailed}},
        LadderCase{"Resource",
                   "GetD3D11Resource=5",
                   nullptr,
                   SURFACE_CREATION_FAILED,
                   {"Error getting AMD D3D11 resource : 5", kBackBufferFailed}},
        LadderCase{"RenderTargetView",
                   nullptr,
                   "CreateRenderTargetView",
                   RENDER_TARGET_VIEW_FAILED,
                   {"Unable to create D3D render target from texture resource.", kBackBufferFailed}},
        LadderCase{"NoDisplayOpened",
                   "OpenDisplay=5",
                   nullptr,
                   DISPLAY_NOT_FOUND,
                   {"Error opening AMD display: 5", "No AMD display was opened.", kSwapChainFailed}}),
    [](const testing::TestParamInfo<LadderCase>& info) { return std::string(info.param.name); });

TEST(FindDisplayTest, RegistersTheListenerWhateverItFinds) {
    SimulatedLiquidVrOptions options;
    options.displays = "name=KES-1";
    SimulatedLiquidVr sim(options);
    ASSERT_TRUE(LoadAmdLiquidVr());
    TestAmdBackend backend;
    // The display is named KES-1: the name KEST VR does not match it, KES- does.
    EXPECT_EQ(backend.FindDisplay("KEST VR"), DISPLAY_NOT_FOUND);
    EXPECT_EQ(backend.FindDisplay("KES-"), BACKEND_OK);
    const std::vector<std::string> calls = sim.Calls();
    // Both lookups register the listener, the failed one as well, so the simulator records two
    // registrations.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "RegisterNotification 0"), 2);
    EXPECT_EQ(backend.FindDisplay(""), BACKEND_OK) << "an empty name matches the first display";
    EXPECT_EQ(sim.LiveObjects(), 2) << "the manager and one opened display";
}

TEST(FindDisplayTest, AFailedRegistrationIsAFailure) {
    SimulatedLiquidVrOptions options;
    // RegisterNotification returns 4, which FindDisplay prints and turns into BACKEND_FAILED.
    options.fail = "RegisterNotification=4";
    SimulatedLiquidVr sim(options);
    ASSERT_TRUE(LoadAmdLiquidVr());
    TestAmdBackend backend;
    int result = -1;
    const std::string console = CaptureConsole([&] { result = backend.FindDisplay("KEST VR"); });
    EXPECT_EQ(result, BACKEND_FAILED);
    ExpectLinesInOrder(console, {"Error registering AMD display notification object: 4"});
}

TEST(StartTest, AHeadsetNamedOnlyKesEndsStartUpWithoutACrash) {
    SimulatedLiquidVrOptions options;
    options.displays = "name=KES-1";
    SimulatedLiquidVr sim(options);
    ASSERT_TRUE(LoadAmdLiquidVr());
    // Trace: the probe accepts KES-1, but Start opens no display for it, so Start must return
    // DISPLAY_NOT_FOUND and print both lines instead of going on.
    EXPECT_EQ(FindAmdHeadsetDisplay(nullptr), BACKEND_OK) << "the probe takes it";
    TestAmdBackend backend;
    int result = -1;
    const std::string console = CaptureConsole([&] { result = backend.Start(); });
    EXPECT_EQ(result, DISPLAY_NOT_FOUND);
    ExpectLinesInOrder(console, {"No AMD display was opened.", kSwapChainFailed});
}

TEST(DirectModeTest, SwitchesOnlyFromTheOtherStateAndTellsTheListenerOnce) {
    SimulatedLiquidVrOptions options;
    // The display starts with direct mode off.
    options.displays = "name=KEST VR,direct=off";
    SimulatedLiquidVr sim(options);
    ASSERT_TRUE(LoadAmdLiquidVr());
    TestAmdBackend backend;
    backend.FindDisplay("KEST VR");
    backend.FindDisplay("KEST VR"); // registered twice, told once
    std::vector<int> results;
    testing::internal::CaptureStdout();
    results.push_back(backend.DisableDirectMode());
    results.push_back(backend.EnableDirectMode());
    results.push_back(backend.EnableDirectMode());
    const std::string notices = testing::internal::GetCapturedStdout();
    // Disabling while already off and enabling while already on both return DISPLAY_NOT_FOUND;
    // only the real switch returns BACKEND_OK.
    EXPECT_EQ(results, (std::vector<int>{DISPLAY_NOT_FOUND, BACKEND_OK, DISPLAY_NOT_FOUND}));
    const std::string notice = "Display topology has changed!! D8\n";
    const size_t first = notices.find(notice);
    EXPECT_NE(first, std::string::npos) << notices;
    EXPECT_EQ(notices.find(notice, first + 1), std::string::npos) << "one notice for one switch";
    // After enabling, the probe accepts the display; once direct mode is disabled again it returns
    // DIRECT_MODE_DISABLED.
    EXPECT_EQ(FindAmdHeadsetDisplay(nullptr), BACKEND_OK);
    EXPECT_EQ(backend.DisableDirectMode(), BACKEND_OK);
    EXPECT_EQ(FindAmdHeadsetDisplay(nullptr), DIRECT_MODE_DISABLED);
}

TEST(DirectModeTest, AFailedSwitchSaysSo) {
    SimulatedLiquidVrOptions options;
    // Both switches are told to fail; DisableDirectMode gets 4, which appears in the printed line.
    options.fail = "EnableDirectMode=3,DisableDirectMode=4";
    SimulatedLiquidVr sim(options);
    ASSERT_TRUE(LoadAmdLiquidVr());
    TestAmdBackend backend;
    int result = -1;
    std::string console = CaptureConsole([&] { result = backend.DisableDirectMode(); });
    EXPECT_EQ(result, BACKEND_FAILED);
    ExpectLinesInOrder(console, {"Error creating AMD display manager: 4"});
    EXPECT_EQ(sim.LiveObjects(), 1) << "the entry was released";
}

class RunningTest : public testing::Test {
protected:
    // Every test starts with the library loaded and Start succeeded against the default simulator.
    void SetUp() override {
        ASSERT_TRUE(LoadAmdLiquidVr());
        ASSERT_EQ(backend.Start(), BACKEND_OK);
    }

    void StartCallbacks() {
        // callbacks is atomic because the backend's vsync thread raises it while the test reads
        // it.
        backend.SetVsyncCallback([this] { ++callbacks; });
    }

    SimulatedLiquidVr sim; // no clock: vertical blanks come from TickVblank only
    TestAmdBackend backend;
    std::atomic<int> callbacks{0};
};

TEST_F(RunningTest, FramesShowTheClearColourOnAlternatingSurfaces) {
    EXPECT_TRUE(backend.IsDirectMode());
    EXPECT_TRUE(backend.IsPortraitDisplay());
    // The display must be in portrait, reported at 960 by 1080.
    const IntRect size = backend.GetResolution();
    EXPECT_EQ(size.right, 960);
    EXPECT_EQ(size.bottom, 1080);
    ASSERT_EQ(backend.surfaces.size(), 2u);

    const float4 colours[] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    for (const float4& colour : colours) {
        backend.SetClearColor(colour);
        backend.BindBackBuffer();
        backend.Clear();
        backend.Present();
        sim.TickVblank(); // shows it, and completes the present fence
        backend.EndFrame();
        uint32_t width = 0;
        uint32_t height = 0;
        const std::vector<uint8_t> shown = sim.ShownImage(width, height);
        ASSERT_EQ(shown.size(), size_t(960) * 1080 * 4);
        // Byte offset of pixel (480, 540) in a 960 by 1080 image at 4 bytes each: (540*960+480)*4
        // = 2075520.
        const size_t centre = (size_t(540) * 960 + 480) * 4;
        // Bytes 0 to 2 of a pixel hold red, green and blue, so a channel of 1 reads 255.
        EXPECT_EQ(shown[centre + 0], colour.r * 255);
        EXPECT_EQ(shown[centre + 1], colour.g * 255);
        EXPECT_EQ(shown[centre + 2], colour.b * 255);
    }
    std::vector<std::string> presents;
    for (const std::string& event : sim.TraceEvents()) {
        if (event.starts_with("present ")) {
            presents.push_back(event);
        }
    }
    // The middle field goes 1, 2, 1 across the three frames.
    EXPECT_EQ(presents, (std::vector<std::string>{"present 0 1 1", "present 0 2 1", "present 0 1 1"}));
    EXPECT_EQ(backend.Shutdown(), BACKEND_OK);
}

TEST_F(RunningTest, WithoutVsyncEndFrameFlipsWithoutWaiting) {
    backend.SetVSync(false);
    backend.Frame(); // no vertical blank: the present never shows
    // surfaceIndex moved from 0 to 1 although no vertical blank completed the present.
    EXPECT_EQ(backend.surfaceIndex, 1);
    EXPECT_EQ(backend.Shutdown(), BACKEND_OK);
}

TEST_F(RunningTest, CallbacksFollowTheVerticalBlanksAndTenASecondWithout) {
    StartCallbacks();
    // The 20 ms pause lets the vsync thread start before the baseline count is taken.
    std::this_thread::sleep_for(milliseconds(20));
    const int before = callbacks;
    for (int i = 0; i < 20; ++i) {
        sim.TickVblank();
        std::this_thread::sleep_for(milliseconds(5));
    }
    // Twenty ticks 5 ms apart should give about twenty callbacks; 18 to 22 allows for timing.
    const int ticked = callbacks - before;
    EXPECT_GE(ticked, 18) << "about one per vertical blank";
    EXPECT_LE(ticked, 22);

    const int quietFrom = callbacks;
    std::this_thread::sleep_for(milliseconds(1000));
    const int quiet = callbacks - quietFrom;
    // One second without ticks, at one callback per 100 ms, gives about 10; 7 to 11 allows for
    // scheduling.
    EXPECT_GE(quiet, 7) << "every 100 ms without a vertical blank";
    EXPECT_LE(quiet, 11);
    EXPECT_EQ(backend.Shutdown(), BACKEND_OK);
}

TEST_F(RunningTest, ShutdownStopsTheThreadBeforeTheDisplayAndUnloadsTheLibrary) {
    StartCallbacks();
    for (int i = 0; i < 3; ++i) {
        backend.Frame();
        sim.TickVblank();
    }
    // The pause lets callbacks run before the shutdown.
    std::this_thread::sleep_for(milliseconds(150));
    EXPECT_EQ(backend.Shutdown(), BACKEND_OK);
    EXPECT_FALSE(backend.vsyncThread.joinable());
    EXPECT_EQ(backend.display, nullptr);

    const std::vector<std::string> calls = sim.Calls();
    // The calls are searched from PrepareForClose on: no SetVsyncEvent may follow it, and
    // CloseDevice must be the very next call.
    const auto close = std::find(calls.begin(), calls.end(), "PrepareForClose 0");
    ASSERT_NE(close, calls.end());
    EXPECT_EQ(std::find(close, calls.end(), "SetVsyncEvent 0"), calls.end())
        << "the vsync thread ended before the display closed";
    EXPECT_EQ(std::find(close, calls.end(), "CloseDevice 0") - close, 1);
    // Shutdown must clear both globals, the display manager and the library handle.
    EXPECT_EQ(g_amdDisplayManager, nullptr);
    EXPECT_EQ(g_amdLibrary, nullptr);
    EXPECT_FALSE(sim.IsMapped()) << "no live object, no thread, and the library unloaded";
}

} // namespace
