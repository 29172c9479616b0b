// The NVIDIA direct-mode backend: finding the display, starting up and each way start-up fails, and shutting
// down while the vsync thread waits.
#include <gtest/gtest.h>

#include "nvidia_backend.h"
#include "simulated_nvapi.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

using namespace Kest;
using Clock = std::chrono::steady_clock;

// The lines, in this order, somewhere in the console output.
void ExpectLinesInOrder(const std::string& console, const std::vector<std::string>& lines) {
    // Each line must appear followed by a newline, so it also matches the tail of a longer console
    // line. The search start only moves forward, past each match.
    size_t from = 0;
    for (const std::string& line : lines) {
        const size_t at = console.find(line + "\n", from);
        EXPECT_NE(at, std::string::npos) << "missing, or out of order: " << line << "\nin:\n" << console;
        from = at == std::string::npos ? from : at + line.size();
    }
}

// vendorIds feeds the vendor-id list (DISPLAY_VENDOR_ID_LIST in its error line). probe and find
// are what ProbeNvidiaDirectMode and FindDisplay return. foundVendor is the backend's vendorId
// afterwards, 0 when none was taken.
struct FindCase {
    const char* name;
    const char* vendorIds;
    const char* displays;
    const char* fail;
    int probe;
    int find;
    uint32_t foundVendor;
    std::vector<std::string> lines; // of the probe, then of FindDisplay
};

void PrintTo(const FindCase& value, std::ostream* out) {
    *out << value.name;
}

class FindDisplayTest : public testing::TestWithParam<FindCase> {};

TEST_P(FindDisplayTest, ProbeAndFindDisplay) {
    const FindCase& c = GetParam();
    SimulatedNvApiOptions options;
    options.vendorIds = c.vendorIds;
    options.displays = c.displays;
    options.fail = c.fail;
    WithSimulatedNvApi(options, [&](SimulatedNvApi& sim) {
        // The probe and the search below both run through the NVAPI entry points, so this is
        // asserted first.
        ASSERT_TRUE(Backend_D3D_Nvidia::IsNvApiAvailable());
        TestNvidiaBackend backend;
        int probe = -1;
        int find = -1;
        const std::string console = CaptureConsole([&] {
            probe = Backend_D3D_Nvidia::ProbeNvidiaDirectMode();
            // The name argument does not affect the search in these rows: "ignored" still finds
            // the display.
            find = backend.FindDisplay("ignored");
        });
        EXPECT_EQ(probe, c.probe);
        EXPECT_EQ(find, c.find);
        EXPECT_EQ(backend.vendorId, c.foundVendor);
        ExpectLinesInOrder(console, c.lines);
        // With an empty list, the trace must hold no successful enumeration call, so no id was
        // ever queried.
        if (std::string(c.vendorIds).empty()) {
            const std::vector<std::string> calls = sim.Calls();
            EXPECT_EQ(std::count(calls.begin(), calls.end(), "EnumerateDirectModeDisplays 0"), 0)
                << "no vendor id, no enumeration";
        }
    });
}

// Ids print in decimal: 0x6252 is 25170 and 0xB32C is 45868. Null displays keeps the default,
// where 0x6252 has no display and 0xB32C an enabled one. In MalformedList, "zz" fails to parse, so
// the whole list is rejected: the probe finds nothing, FindDisplay fails and vendorId stays 0. In
// EnumerationFails the upper-case ENABLED lines come from the probe and the lower-case ones from
// FindDisplay, matching the field's probe-then-search order.
INSTANTIATE_TEST_SUITE_P(
    Vendors, FindDisplayTest,
    testing::Values(
        FindCase{"EmptyList", "", nullptr, nullptr, DISPLAY_NOT_FOUND, BACKEND_FAILED, 0, {}},
        FindCase{"MalformedList",
                 "0xB32C,zz",
                 nullptr,
                 nullptr,
                 DISPLAY_NOT_FOUND,
                 BACKEND_FAILED,
                 0,
                 {"error getting config list DISPLAY_VENDOR_ID_LIST: invalid stoul argument"}},
        FindCase{"EnabledOnTheSecondId",
                 "0x6252,0xB32C",
                 nullptr,
                 nullptr,
                 BACKEND_OK,
                 BACKEND_OK,
                 0xB32C,
                 {"[NVDA] No displays found for vendor ID: 25170"}},
        // The probe stops at the first id with any display, even one only capable of direct mode.
        FindCase{"CapableFirstEnabledSecond",
                 "0x6252,0xB32C",
                 "vendor=0x6252,state=capable;vendor=0xB32C",
                 nullptr,
                 DIRECT_MODE_DISABLED,
                 BACKEND_OK,
                 0xB32C,
                 {"[NVDA] No displays found for vendor ID: 25170"}},
        FindCase{"FirstIdInListOrderWins",
                 "0xB32C,0x6252",
                 "vendor=0x6252;vendor=0xB32C",
                 nullptr,
                 BACKEND_OK,
                 BACKEND_OK,
                 0xB32C,
                 {}},
        FindCase{"OnlyCapable",
                 "0x6252,0xB32C",
                 "vendor=0xB32C,state=capable",
                 nullptr,
                 DIRECT_MODE_DISABLED,
                 DISPLAY_NOT_FOUND,
                 0,
                 {"[NVDA] No displays found for vendor ID: 25170",
                  "[NVDA] No displays found for vendor ID: 45868"}},
        FindCase{"NoDisplays", "0x6252,0xB32C", "", nullptr, DISPLAY_NOT_FOUND, DISPLAY_NOT_FOUND, 0, {}},
        // Failed queries are skipped (the capable query too); FindDisplay reports the last id's failure.
        FindCase{"EnumerationFails",
                 "0x6252,0xB32C",
                 nullptr,
                 "EnumerateDirectModeDisplays=-5",
                 DISPLAY_NOT_FOUND,
                 DISPLAY_ENUMERATION_FAILED,
                 0,
                 {"[NVDA] Error enumerating direct mode ENABLED displays. VendorID: 25170 Status: -5",
                  "[NVDA] Error enumerating direct mode ENABLED displays. VendorID: 45868 Status: -5",
                  "[NVDA] Error enumerating direct mode enabled displays. VendorID: 25170 Status: -5",
                  "[NVDA] Error enumerating direct mode enabled displays. VendorID: 45868 Status: -5"}}),
    [](const testing::TestParamInfo<FindCase>& info) { return std::string(info.param.name); });

// The one display is only capable at 0xB32C, so the probe says DIRECT_MODE_DISABLED until
// EnableDirectMode and again after DisableDirectMode. IsDirectMode is true throughout. The default
// list has two ids, hence two successful EnableDirectMode calls.
TEST(NvidiaBackend, DirectModeSwitchesFollowTheVendorList) {
    SimulatedNvApiOptions options;
    options.displays = "vendor=0xB32C,state=capable";
    WithSimulatedNvApi(options, [&](SimulatedNvApi& sim) {
        ASSERT_TRUE(Backend_D3D_Nvidia::IsNvApiAvailable());
        TestNvidiaBackend backend;
        EXPECT_TRUE(backend.IsDirectMode());
        EXPECT_EQ(Backend_D3D_Nvidia::ProbeNvidiaDirectMode(), DIRECT_MODE_DISABLED);
        EXPECT_EQ(backend.EnableDirectMode(), BACKEND_OK);
        EXPECT_EQ(Backend_D3D_Nvidia::ProbeNvidiaDirectMode(), BACKEND_OK);
        EXPECT_EQ(backend.DisableDirectMode(), BACKEND_OK);
        EXPECT_EQ(Backend_D3D_Nvidia::ProbeNvidiaDirectMode(), DIRECT_MODE_DISABLED);
        const std::vector<std::string> calls = sim.Calls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "EnableDirectMode 0"), 2) << "one per configured id";
    });
}

// colorFormat is the code given to the display as format=. surfaceFormat is what the backend
// records for its surfaces. viewFormat is what every render target view must report.
struct FormatCase {
    uint32_t colorFormat;
    DXGI_FORMAT surfaceFormat;
    DXGI_FORMAT viewFormat;
};

// Prints the format code, the one field that tells the rows apart.
void PrintTo(const FormatCase& value, std::ostream* out) {
    *out << value.colorFormat;
}

class StartUpTest : public testing::TestWithParam<FormatCase> {};

// Start-up from the display's first mode, a frame cleared in a colour the display then shows, and shutdown.
TEST_P(StartUpTest, ShowsTheClearedColourInTheDisplaysFirstMode) {
    const FormatCase& c = GetParam();
    // Two modes, 960x1080 first: the backend must take the first, giving width 960 and height
    // 1080, which is taller than wide and so portrait.
    const std::string displays = "modes=960x1080 1920x1080,format=" + std::to_string(c.colorFormat);
    SimulatedNvApiOptions options;
    options.displays = displays.c_str();
    WithSimulatedNvApi(options, [&](SimulatedNvApi& sim) {
        ASSERT_TRUE(Backend_D3D_Nvidia::IsNvApiAvailable());
        ASSERT_EQ(Backend_D3D_Nvidia::ProbeNvidiaDirectMode(), BACKEND_OK);
        TestNvidiaBackend backend;
        ASSERT_EQ(backend.Start(), BACKEND_OK);
        EXPECT_TRUE(backend.initialized);
        const IntRect resolution = backend.GetResolution();
        EXPECT_EQ(resolution.right, 960);
        EXPECT_EQ(resolution.bottom, 1080);
        EXPECT_EQ(backend.width, 960);
        EXPECT_EQ(backend.height, 1080);
        EXPECT_TRUE(backend.IsPortraitDisplay());
        EXPECT_EQ(backend.surfaceFormat, c.surfaceFormat);
        for (ID3D11RenderTargetView* view : backend.surfaceViews) {
            ASSERT_NE(view, nullptr);
            D3D11_RENDER_TARGET_VIEW_DESC desc{};
            view->GetDesc(&desc);
            EXPECT_EQ(desc.Format, c.viewFormat);
        }

        backend.SetVSync(false);
        // Red 1.0, green 0.5, blue 0.0 become bytes 255, about 128 and 0. Green is checked within
        // 1 because 0.5 of 255 is 127.5 and may round either way.
        backend.SetClearColor({1.0f, 0.5f, 0.0f, 1.0f});
        EXPECT_TRUE(backend.Frame());
        uint32_t width = 0;
        uint32_t height = 0;
        const std::vector<uint8_t> image = sim.ShownImage(width, height);
        ASSERT_EQ(image.size(), 960u * 1080 * 4);
        // Offset of the middle pixel at row 540, column 480, 4 bytes each: (540 * 960 + 480) * 4 =
        // 2075520. Its first three bytes are read in red, green, blue order.
        const size_t middle = (540 * 960 + 480) * 4;
        EXPECT_EQ(image[middle + 0], 255);
        EXPECT_NEAR(image[middle + 1], 128, 1);
        EXPECT_EQ(image[middle + 2], 0);

        // Only for code 21: an external capture tool saves the window with that title as a PNG.
        // The same offset applies because the capture must also be 960 wide; ReadPng overwrites
        // width and height.
        if (c.colorFormat == 21) {
            // The display's window shows it too.
            TempFolder temp;
            const std::filesystem::path png = temp.Path() / "window.png";
            const std::string command = std::string(KEST_CAPTURE_PATH) + " --title 'KEST VR (direct mode)' " +
                                        png.string() + " >/dev/null";
            // A non-zero exit status means the capture tool could not save the window, and the PNG
            // check cannot run.
            ASSERT_EQ(std::system(command.c_str()), 0);
            std::vector<uint8_t> shown;
            ASSERT_TRUE(ReadPng(png, shown, width, height));
            EXPECT_EQ(width, 960u);
            EXPECT_EQ(height, 1080u);
            EXPECT_EQ(shown[middle + 0], 255);
            EXPECT_NEAR(shown[middle + 1], 128, 1);
            EXPECT_EQ(shown[middle + 2], 0);
        }

        EXPECT_EQ(backend.Shutdown(), BACKEND_OK);
        // The comparison is exact, so an extra, missing or reordered call fails. It shows the
        // probe's three enumerations, FindDisplay's two, two surfaces created, and the display
        // released last by Shutdown.
        const std::vector<std::string> expected = {
            "Initialize 0",
            "EnumerateDirectModeDisplays 0", // the probe: 0x6252 has none, 0xB32C an enabled one
            "EnumerateDirectModeDisplays 0",
            "EnumerateDirectModeDisplays 0",
            "EnumerateDirectModeDisplays 0", // FindDisplay
            "EnumerateDirectModeDisplays 0",
            "GetDirectModeDisplayModes 0",
            "GetDirectModeDisplayModes 0",
            "GetGpuOfDisplay 0",
            "GetAdapterOfGpu 0",
            "SetHighPriorityHint 0",
            "SetHighPriorityHint 0",
            "AcquireDirectModeDisplay 0",
            "GetVsyncEvent 0",
            "GetVsyncHandle 0",
            "CreateDirectModeSurface 0",
            "CreateDirectModeSurface 0",
            "SetDirectModeDisplayMode 0",
            "GetDirectModeDisplayModes 0",
            "PresentDirectModeSurface 0",
            "ReleaseDirectModeDisplay 0",
        };
        // Calls strips the time from each trace line and keeps only the call lines, as "operation
        // status".
        EXPECT_EQ(sim.Calls(), expected);
    });
}

INSTANTIATE_TEST_SUITE_P(
    ColourFormats, StartUpTest,
    testing::Values(FormatCase{21, DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_FORMAT_B8G8R8A8_UNORM},
                    FormatCase{22, DXGI_FORMAT_B8G8R8X8_UNORM, DXGI_FORMAT_B8G8R8X8_UNORM},
                    // Unknown codes: surfaces of R8G8B8A8, viewed in their own format.
                    FormatCase{99, DXGI_FORMAT_UNKNOWN, DXGI_FORMAT_R8G8B8A8_UNORM}),
    [](const testing::TestParamInfo<FormatCase>& info) {
        // Test names become Format21, Format22 and Format99.
        return "Format" + std::to_string(info.param.colorFormat);
    });

// One rung of the start-up ladder made to fail, either by an NVAPI status or by a named D3D11
// operation, with the lines that failure prints.
struct LadderCase {
    const char* name;
    const char* fail;      // KEST_SIM_NVAPI_FAIL
    const char* d3d11Fail; // KEST_SIM_D3D11_FAIL
    const char* displays;  // KEST_SIM_NVAPI_DISPLAYS
    int result;            // of Initialize
    std::vector<std::string> lines;
};

void PrintTo(const LadderCase& value, std::ostream* out) {
    *out << value.name;
}

class StartUpFailureTest : public testing::TestWithParam<LadderCase> {};

TEST_P(StartUpFailureTest, ReportsTheStepThatFailed) {
    const LadderCase& c = GetParam();
    SimulatedNvApiOptions options;
    options.fail = c.fail;
    options.displays = c.displays;
    WithSimulatedNvApi(options, [&](SimulatedNvApi&) {
        // Set inside the run, so only this row's start-up sees the D3D11 failure; it is undone
        // when the lambda returns.
        ScopedSetting d3d11Fail("KEST_SIM_D3D11_FAIL", c.d3d11Fail);
        ASSERT_TRUE(Backend_D3D_Nvidia::IsNvApiAvailable());
        TestNvidiaBackend backend;
        // Asserted to succeed so that every failure in the table comes from Initialize itself.
        ASSERT_EQ(backend.FindDisplay(""), BACKEND_OK);
        int result = -1;
        const std::string console = CaptureConsole([&] { result = backend.Initialize("KEST VR"); });
        EXPECT_EQ(result, c.result);
        ExpectLinesInOrder(console, c.lines);
        // After a failed start, initialized stays false and Shutdown reports success with nothing
        // to do. ReleaseWhatShutdownLeaves then gives back what the failed start left.
        if (result == BACKEND_OK) {
            EXPECT_EQ(backend.Shutdown(), BACKEND_OK);
        } else {
            EXPECT_FALSE(backend.initialized);
            EXPECT_EQ(backend.Shutdown(), BACKEND_OK) << "nothing to shut down";
            backend.ReleaseWhatShutdownLeaves();
        }
    });
}

// The second line a failure prints: the rungs up to the vsync handle end with DEVICE_STEP, those
// from surface creation on with SURFACE_STEP.
const char* const DEVICE_STEP = "Unable to initialize D3D swap chain.";
const char* const SURFACE_STEP = "Unable to initialize D3D backbuffer.";

// The rows follow the order of the calls in the start-up trace. Two failures do not stop start-up:
// acquiring with -208 prints the HDCP warning and returns BACKEND_OK, and a failed vsync event
// prints its line and goes on. A failed vsync handle is fatal.
INSTANTIATE_TEST_SUITE_P(
    Steps, StartUpFailureTest,
    testing::Values(
        LadderCase{"ModeCount",
                   "GetDirectModeDisplayModes=-5",
                   nullptr,
                   nullptr,
                   DISPLAY_ACQUIRE_FAILED,
                   {"Error getting direct display mode count: -5", DEVICE_STEP}},
        LadderCase{"NoModes",
                   nullptr,
                   nullptr,
                   "modes=",
                   NO_DISPLAY_MODES,
                   {"No direct mode display modes found on device", DEVICE_STEP}},
        LadderCase{"Gpu",
                   "GetGpuOfDisplay=-5",
                   nullptr,
                   nullptr,
                   DISPLAY_ACQUIRE_FAILED,
                   {"Error getting GPU from display: -5", DEVICE_STEP}},
        LadderCase{"Adapter",
                   "GetAdapterOfGpu=-5",
                   nullptr,
                   nullptr,
                   DISPLAY_ACQUIRE_FAILED,
                   {"Error getting IDXGIAdapter from physical GPU: -5", DEVICE_STEP}},
        LadderCase{"PriorityHint",
                   "SetHighPriorityHint=-5",
                   nullptr,
                   nullptr,
                   SURFACE_CREATION_FAILED,
                   {"Unable to set Nvidia high priority hint.", DEVICE_STEP}},
        LadderCase{"Device",
                   nullptr,
                   "CreateDevice",
                   nullptr,
                   BACKEND_FAILED,
                   {"Unable to create D3D11 device: 0x887A0004", DEVICE_STEP}},
        LadderCase{"Acquire",
                   "AcquireDirectModeDisplay=-5",
                   nullptr,
                   nullptr,
                   DISPLAY_ACQUIRE_FAILED,
                   {"Error acquiring direct mode display: -5", DEVICE_STEP}},
        LadderCase{
            "AcquireWithoutHdcp",
            "AcquireDirectModeDisplay=-208",
            nullptr,
            nullptr,
            BACKEND_OK,
            {"Nvidia detected HDCP is disabled; this can cause issues if other adapters are present."}},
        LadderCase{"VsyncEvent",
                   "GetVsyncEvent=-5",
                   nullptr,
                   nullptr,
                   BACKEND_OK,
                   {"Unable to obtain Nvidia vsync event: -5"}},
        LadderCase{"VsyncHandle",
                   "GetVsyncHandle=-5",
                   nullptr,
                   nullptr,
                   VSYNC_HANDLE_FAILED,
                   {"Unable to obtain Nvidia vsync handle.", DEVICE_STEP}},
        LadderCase{"Surface",
                   "CreateDirectModeSurface=-5",
                   nullptr,
                   nullptr,
                   SURFACE_CREATION_FAILED,
                   {"Unable to create Nvidia direct mode surface 0.", SURFACE_STEP}},
        LadderCase{"SetMode",
                   "SetDirectModeDisplayMode=-5",
                   nullptr,
                   nullptr,
                   DISPLAY_MODE_FAILED,
                   {"Unable to set direct mode display to the mode reported earlier.", SURFACE_STEP}},
        LadderCase{"OpenSurface",
                   nullptr,
                   "OpenSharedResource",
                   nullptr,
                   SHARED_SURFACE_OPEN_FAILED,
                   {"Unable to open shared texture from Nvidia shared surface handle 0.", SURFACE_STEP}},
        LadderCase{"SurfaceView",
                   nullptr,
                   "CreateRenderTargetView",
                   nullptr,
                   RENDER_TARGET_VIEW_FAILED,
                   {"Unable to convert texture into rendertarget view 0.", SURFACE_STEP}}),
    [](const testing::TestParamInfo<LadderCase>& info) { return std::string(info.param.name); });

// A failed release at shutdown makes Shutdown return BACKEND_FAILED and print both the release
// error and the Direct3D teardown line, in that order.
TEST(NvidiaBackend, AFailedReleaseIsReported) {
    SimulatedNvApiOptions options;
    options.fail = "ReleaseDirectModeDisplay=-5";
    WithSimulatedNvApi(options, [&](SimulatedNvApi&) {
        TestNvidiaBackend backend;
        ASSERT_TRUE(Backend_D3D_Nvidia::IsNvApiAvailable());
        ASSERT_EQ(backend.Start(), BACKEND_OK);
        int result = -1;
        const std::string console = CaptureConsole([&] { result = backend.Shutdown(); });
        EXPECT_EQ(result, BACKEND_FAILED);
        ExpectLinesInOrder(console,
                           {"Error releasing direct mode display: -5", "Error destroying Direct3D."});
    });
}

// With no vertical blank the thread waits 100 ms at a time; Shutdown stops it within one turn, and the
// display is given back only after the last callback.
TEST(NvidiaBackend, ShutdownWhileTheVsyncThreadWaits) {
    WithSimulatedNvApi({}, [&](SimulatedNvApi& sim) {
        TestNvidiaBackend backend;
        ASSERT_TRUE(Backend_D3D_Nvidia::IsNvApiAvailable());
        ASSERT_EQ(backend.Start(), BACKEND_OK);
        std::mutex mutex;
        std::vector<Clock::time_point> callbacks;
        // The callback runs on the vsync thread, so the mutex guards the vector the test thread
        // reads below.
        backend.SetVsyncCallback([&] {
            std::lock_guard lock(mutex);
            callbacks.push_back(Clock::now());
        });
        // 250 ms spans at least two 100 ms waits, long enough for callbacks to have run before
        // Shutdown; the ASSERT below requires at least one.
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        const Clock::time_point before = Clock::now();
        EXPECT_EQ(backend.Shutdown(), BACKEND_OK);
        const auto took = Clock::now() - before;
        // 400 ms bounds Shutdown, leaving room over one turn of the thread.
        EXPECT_LT(took, std::chrono::milliseconds(400)) << "one turn of the thread is about 121 ms at most";
        // Not joinable means Shutdown joined the thread rather than leaving it running.
        EXPECT_FALSE(backend.vsyncThread.joinable());
        std::lock_guard lock(mutex);
        ASSERT_FALSE(callbacks.empty());
        // Takes the time of the last successful release in the trace; 0 means none was recorded.
        int64_t released = 0;
        for (const SimulatedNvApi::TimedEvent& event : sim.TimedTrace()) {
            if (event.text == "call ReleaseDirectModeDisplay 0") {
                released = event.nanoseconds;
            }
        }
        ASSERT_NE(released, 0);
        // Compares the last callback's steady_clock count with the trace's nanoseconds as one time
        // base. The last callback must come before the display was given back.
        EXPECT_LT(callbacks.back().time_since_epoch().count(), released);
    });
}

} // namespace
