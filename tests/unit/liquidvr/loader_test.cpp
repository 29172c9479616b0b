// Loading the LiquidVR library and finding the headset display among its displays.
#include <gtest/gtest.h>

#include "simulated_liquidvr.h"

#include "../../../src/Rendering/ReleaseAndClear.h"

namespace {

using namespace Kest;

// One row of the load table: which build of the library the system folder links, a
// KEST_SIM_LVR_FAIL spec of the form operation=status, whether LoadAmdLiquidVr must succeed, and
// the single console line it must print.
struct LoadCase {
    const char* name;
    LvrVariant variant;
    const char* fail;
    bool loaded;
    std::string line; // empty: none
};

void PrintTo(const LoadCase& value, std::ostream* out) {
    *out << value.name;
}

class LoadTest : public testing::TestWithParam<LoadCase> {};

TEST_P(LoadTest, LoadsOrSaysWhyNot) {
    const LoadCase& c = GetParam();
    SimulatedLiquidVrOptions options;
    options.variant = c.variant;
    options.fail = c.fail;
    SimulatedLiquidVr sim(options);
    bool loaded = false;
    // Only the load runs under capture, so the checks below see exactly the lines LoadAmdLiquidVr
    // printed.
    const std::string console = CaptureConsole([&] { loaded = LoadAmdLiquidVr(); });
    EXPECT_EQ(loaded, c.loaded);
    // The global manager is set exactly when loading succeeds, so every failure path has to leave
    // it null.
    EXPECT_EQ(g_amdDisplayManager != nullptr, c.loaded);
    if (c.line.empty()) {
        // A row with no line means a silent load: no captured text may mention AMD.
        EXPECT_EQ(console.find("AMD"), std::string::npos) << console;
    } else {
        ExpectLinesInOrder(console, {c.line});
    }
    // When an entry point is missing, the loader must unload the library and clear its handle.
    // IsMapped asks the dynamic loader, so a leaked reference fails here.
    if (c.variant == LvrVariant::NoInit || c.variant == LvrVariant::NoDisplayInit) {
        EXPECT_FALSE(sim.IsMapped()) << "a library without an entry point is freed";
        EXPECT_EQ(g_amdLibrary, nullptr);
    }
    // Nulls the manager so the next row starts without one; the simulator's destructor frees the
    // library.
    ReleaseAndClear(g_amdDisplayManager);
}

// The last lambda makes each row's name the test name. A status injected into either entry point
// ends in the same factory line carrying that status: ALVRDisplayInit=-6 prints "Error getting AMD
// display factory: -6".
INSTANTIATE_TEST_SUITE_P(
    Libraries, LoadTest,
    testing::Values(
        LoadCase{"Loads", LvrVariant::Full, nullptr, true, ""},
        LoadCase{"Missing", LvrVariant::None, nullptr, false, "Unable to load amdlvr64.dll: 126"},
        LoadCase{"NoInit", LvrVariant::NoInit, nullptr, false, "Unable to find ALVRInit in amdlvr64.dll"},
        LoadCase{"NoDisplayInit", LvrVariant::NoDisplayInit, nullptr, false,
                 "Unable to find ALVRDisplayInit in amdlvr64.dll"},
        LoadCase{"InitFails", LvrVariant::Full, "ALVRInit=5", false, "Error getting AMD display factory: 5"},
        LoadCase{"DisplayInitFails", LvrVariant::Full, "ALVRDisplayInit=-6", false,
                 "Error getting AMD display factory: -6"},
        LoadCase{"ManagerFails", LvrVariant::Full, "CreateDisplayManager=7", false,
                 "Error creating AMD display manager: 7"}),
    [](const testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

// Each of five loads must release the manager it replaces and add no library reference. One live
// object remains, and one FreeLibrary unmaps the library; the destructor then finds the handle
// null.
TEST(LoadTest, RepeatedAttemptsKeepOneManagerAndOneReference) {
    SimulatedLiquidVr sim;
    for (int attempt = 0; attempt < 5; ++attempt) {
        ASSERT_TRUE(LoadAmdLiquidVr());
    }
    EXPECT_EQ(sim.LiveObjects(), 1) << "each attempt releases the manager it replaces";
    ReleaseAndClear(g_amdDisplayManager);
    EXPECT_EQ(sim.LiveObjects(), 0);
    FreeLibrary(g_amdLibrary);
    g_amdLibrary = nullptr;
    EXPECT_FALSE(sim.IsMapped()) << "one FreeLibrary unloads it";
}

// displays is a KEST_SIM_LVR_DISPLAYS spec: entries split by semicolons, keys by commas. Null
// keeps the library's default; an empty string gives no displays.
struct FindCase {
    const char* name;
    const char* displays;
    const char* fail;
    int result;
    std::string found; // the name of the entry handed out
    std::vector<std::string> lines;
};

void PrintTo(const FindCase& value, std::ostream* out) {
    *out << value.name;
}

class FindTest : public testing::TestWithParam<FindCase> {};

TEST_P(FindTest, FindsTheHeadsetDisplay) {
    const FindCase& c = GetParam();
    SimulatedLiquidVrOptions options;
    options.displays = c.displays;
    options.fail = c.fail;
    SimulatedLiquidVr sim(options);
    ASSERT_TRUE(LoadAmdLiquidVr());
    int answer = -1;
    int result = -1;
    AmdDisplayInfo* entry = nullptr;
    const std::string console = CaptureConsole([&] {
        // Searches twice, first without an out pointer. Both calls must return the same code and
        // print the same lines; only the second hands out an entry.
        answer = FindAmdHeadsetDisplay(nullptr);
        result = FindAmdHeadsetDisplay(&entry);
    });
    EXPECT_EQ(answer, c.result);
    EXPECT_EQ(result, c.result);
    // Both searches log the same lines.
    std::vector<std::string> twice = c.lines;
    twice.insert(twice.end(), c.lines.begin(), c.lines.end());
    ExpectLinesInOrder(console, twice);
    if (c.found.empty()) {
        EXPECT_EQ(entry, nullptr);
    } else {
        ASSERT_NE(entry, nullptr);
        const std::wstring name = entry->GetName();
        EXPECT_EQ(std::string(name.begin(), name.end()), c.found);
        ReleaseAndClear(entry);
    }
    // The entry handed out was released above, so one live object means every list and entry the
    // search made was released.
    EXPECT_EQ(sim.LiveObjects(), 1) << "only the manager: every list and entry was released";
    ReleaseAndClear(g_amdDisplayManager);
}

// The rows show the search order. In KindsTwoOneZero only the kind-2 displays print, Side then
// KES-A, and Desk (kind 0) never does. In FirstMatchInLaterKind kind 2 has no match, so kind 1's
// KES-B is taken; its direct=off gives DIRECT_MODE_DISABLED yet the entry is still handed out.
INSTANTIATE_TEST_SUITE_P(
    Displays, FindTest,
    testing::Values(
        FindCase{"Default", nullptr, nullptr, BACKEND_OK, "KEST VR", {"KEST VR <-- [[ This one ]]"}},
        FindCase{"DirectModeOff",
                 "name=KEST VR,direct=off",
                 nullptr,
                 DIRECT_MODE_DISABLED,
                 "KEST VR",
                 {"KEST VR <-- [[ This one ]]"}},
        FindCase{"KindsTwoOneZero",
                 "name=Desk,kind=0;name=KES-B,kind=1,direct=off;name=Side,kind=2;name=KES-A,kind=2",
                 nullptr,
                 BACKEND_OK,
                 "KES-A",
                 {"Side", "KES-A <-- [[ This one ]]"}},
        FindCase{"FirstMatchInLaterKind",
                 "name=Desk,kind=0;name=KES-B,kind=1,direct=off;name=Side,kind=2",
                 nullptr,
                 DIRECT_MODE_DISABLED,
                 "KES-B",
                 {"Side", "KES-B <-- [[ This one ]]"}},
        FindCase{
            "CaseSensitive", "name=kest vr;name=Kes", nullptr, DISPLAY_NOT_FOUND, "", {"kest vr", "Kes"}},
        FindCase{"NoDisplays", "", nullptr, DISPLAY_NOT_FOUND, "", {}},
        FindCase{"EnumerationFails",
                 nullptr,
                 "EnumerateDisplays=9",
                 DISPLAY_NOT_FOUND,
                 "",
                 {"Error creating AMD display manager: 9", "Error creating AMD display manager: 9",
                  "Error creating AMD display manager: 9"}}),
    [](const testing::TestParamInfo<FindCase>& info) { return std::string(info.param.name); });

} // namespace
