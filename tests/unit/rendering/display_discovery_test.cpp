// Finding the headset monitor over fixture display topologies put in place of the X server's. The results
// are process-wide and never cleared: each case starts with none found, and the earlier result comes back
// after it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edid_block.h"
#include "kest_platform/display_outputs.h"
#include "scoped_hmd_monitor.h"
#include "test_backend.h"

namespace {

using kest::platform::DisplayOutput;

// Builds a connected output covering the given desktop rectangle. Only when a monitor name is
// given does it carry EDID bytes from BuildEdid, with that name and product code; an empty name
// leaves the EDID empty, so nothing can match it.
DisplayOutput Output(std::string name, int x, int y, unsigned width, unsigned height, std::string monitorName,
                     uint16_t product) {
    DisplayOutput output;
    output.name = std::move(name);
    output.connected = true;
    output.x = x;
    output.y = y;
    output.width = width;
    output.height = height;
    if (!monitorName.empty()) {
        EdidOptions options;
        options.monitorName = std::move(monitorName);
        options.productCode = product;
        std::string error;
        output.edid = BuildEdid(options, error);
    }
    return output;
}

// Each case swaps in its own display topology with Use and reads FindDisplay's console lines
// through Find. TearDown hands back an empty source so this topology does not carry into later
// cases.
class DisplayDiscovery : public testing::Test {
protected:
    void Use(std::vector<DisplayOutput> outputs) {
        // The lambda holds its own copy of the list, so the source stays valid after Use returns.
        kest::platform::SetDisplayOutputSource([outputs] { return outputs; });
    }
    void TearDown() override { kest::platform::SetDisplayOutputSource({}); }

    // FindDisplay with its console lines.
    int Find(const std::string& name, std::string& printed) {
        // Capture has to start before FindDisplay, so that its DisplayDevice lines end up in
        // printed and not on the console.
        testing::internal::CaptureStdout();
        const int result = backend.FindDisplay(name);
        printed = testing::internal::GetCapturedStdout();
        return result;
    }

    // Because members are built in declaration order, this is built before backend and destroyed
    // after it.
    ScopedHmdMonitor noneFound;
    TestBackend backend;
};

// The headset rectangle is the output's position plus its size: right = 1920 + 2160 = 4080 and
// bottom = 0 + 1200. The DISPLAYn numbers follow the order of the outputs.
TEST_F(DisplayDiscovery, TheHeadsetIsTheSecondOfTwoMonitors) {
    Use({Output("DP-1", 0, 0, 1920, 1080, "Office 24", 1),
         Output("DP-2", 1920, 0, 2160, 1200, "KEST VR", 2)});
    std::string printed;
    EXPECT_EQ(Find("KEST VR", printed), Kest::BACKEND_OK);
    EXPECT_EQ(printed, "DisplayDevice: \\\\.\\DISPLAY1\nDisplayDevice: \\\\.\\DISPLAY2 <-- This one!\n");
    EXPECT_TRUE(Kest::HmdMonitorFound);
    EXPECT_EQ(Kest::HmdMonitorRect.left, 1920);
    EXPECT_EQ(Kest::HmdMonitorRect.top, 0);
    EXPECT_EQ(Kest::HmdMonitorRect.right, 4080);
    EXPECT_EQ(Kest::HmdMonitorRect.bottom, 1200);
}

// DP-2 has a zero size, so its EDID naming the headset is never looked at. With no match, the test
// expects no console lines at all, not even one for DP-1.
TEST_F(DisplayDiscovery, AMonitorOffTheDesktopIsNeverExamined) {
    Use({Output("DP-1", 0, 0, 1920, 1080, "Office 24", 1), Output("DP-2", 0, 0, 0, 0, "KEST VR", 2)});
    std::string printed;
    EXPECT_EQ(Find("KEST VR", printed), Kest::DISPLAY_NOT_FOUND);
    EXPECT_EQ(printed, "");
    EXPECT_FALSE(Kest::HmdMonitorFound);
}

// Each Find overwrites printed, so only the lines from the last, successful search are checked.
// The two failed searches leave HmdMonitorFound false.
TEST_F(DisplayDiscovery, TheThirdNameFindsTheThirdModel) {
    Use({Output("HDMI-1", 0, 0, 1920, 1080, "Toshiba-UH2D", 7)});
    std::string printed;
    EXPECT_EQ(Find("KEST VR", printed), Kest::DISPLAY_NOT_FOUND);
    EXPECT_EQ(Find("KEST HMD", printed), Kest::DISPLAY_NOT_FOUND);
    EXPECT_FALSE(Kest::HmdMonitorFound);
    EXPECT_EQ(Find("Toshiba-UH2D", printed), Kest::BACKEND_OK);
    EXPECT_EQ(printed, "DisplayDevice: \\\\.\\DISPLAY1 <-- This one!\n");
    EXPECT_TRUE(Kest::HmdMonitorFound);
}

// Setting initialized to true makes FindDisplay return before searching. It is set back to false
// afterwards, so the backend ends as the fixture built it.
TEST_F(DisplayDiscovery, AnInitialisedBackendSearchesNothing) {
    Use({Output("DP-1", 0, 0, 1920, 1080, "KEST VR", 1)});
    backend.initialized = true;
    std::string printed;
    EXPECT_EQ(Find("KEST VR", printed), Kest::ALREADY_INITIALIZED);
    EXPECT_EQ(printed, "");
    EXPECT_FALSE(Kest::HmdMonitorFound);
    backend.initialized = false;
}

// With ten or more outputs, \\.\DISPLAY1 is a prefix of \\.\DISPLAY10: only the headset's own line is marked.
TEST_F(DisplayDiscovery, TheTenthOfElevenOutputsIsNotTakenForTheFirst) {
    // The outputs are 100 pixels wide and placed side by side at x = i * 100. The headset is at i
    // = 9, so it is DISPLAY10 with left 900 and right 1000.
    std::vector<DisplayOutput> outputs;
    for (int i = 0; i < 11; ++i) {
        outputs.push_back(Output("DP-" + std::to_string(i + 1), i * 100, 0, 100, 100,
                                 i == 9 ? "KEST VR" : "Panel", static_cast<uint16_t>(i)));
    }
    Use(outputs);
    std::string printed;
    EXPECT_EQ(Find("KEST VR", printed), Kest::BACKEND_OK);
    // DISPLAY10's marked line contains "DISPLAY10 <--", not "DISPLAY1 <--", so this text can only
    // show up if DISPLAY1 itself were marked.
    EXPECT_EQ(printed.find("DISPLAY1 <--"), std::string::npos);
    EXPECT_NE(printed.find("DisplayDevice: \\\\.\\DISPLAY10 <-- This one!\n"), std::string::npos);
    EXPECT_EQ(Kest::HmdMonitorRect.left, 900);
    EXPECT_EQ(Kest::HmdMonitorRect.right, 1000);
}

// A base block with eight extension blocks no longer fits the 1024 bytes the value is read into.
TEST_F(DisplayDiscovery, AnEdidTooLongToReadDoesNotMatch) {
    DisplayOutput headset = Output("DP-1", 0, 0, 1920, 1080, "KEST VR", 1);
    // 1152 = 128 * 9 bytes: a base block plus eight zero-filled extension blocks.
    headset.edid.resize(1152, 0);
    Use({headset});
    std::string printed;
    EXPECT_EQ(Find("KEST VR", printed), Kest::DISPLAY_NOT_FOUND);
    EXPECT_FALSE(Kest::HmdMonitorFound);
}

} // namespace
