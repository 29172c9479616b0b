// The NVIDIA interface loader: where it looks for the library, how a load fails and is tried again, the
// resolution of functions by id, and the library's tracing hooks.
#include <gtest/gtest.h>

#include "simulated_nvapi.h"

#include "../../../src/Rendering/NvApiLoader.h"

#include <algorithm>

namespace {

using namespace Kest;

long CountOf(const std::vector<std::string>& lines, const std::string& line) {
    return std::count(lines.begin(), lines.end(), line);
}

struct LoadCase {
    const char* name;
    SimulatedNvApiOptions options;
    int first;            // NvApiInitialize, and an entry, before `between`
    bool linkBetween;     // the library is linked into the system folder after the first call
    int second;           // NvApiInitialize afterwards
    long initializeCalls; // how often the library's initialise function ran
};

void PrintTo(const LoadCase& value, std::ostream* out) {
    *out << value.name;
}

class LoadTest : public testing::TestWithParam<LoadCase> {};

TEST_P(LoadTest, StatusFirstAndOnTheNextCall) {
    const LoadCase& c = GetParam();
    WithSimulatedNvApi(c.options, [&](SimulatedNvApi& sim) {
        EXPECT_EQ(NvApiInitialize(), c.first);
        uint8_t unused = 0;
        EXPECT_EQ(NvApiSetHighPriorityHint(unused), c.first) << "an entry loads as NvApiInitialize does";
        if (c.linkBetween) {
            SimulatedNvApi::Link(LibraryVariant::Full, sim.SystemFolder());
        }
        EXPECT_EQ(NvApiInitialize(), c.second);
        EXPECT_EQ(CountOf(sim.TraceEvents(), "call Initialize 0") +
                      CountOf(sim.TraceEvents(), "call Initialize 7"),
                  c.initializeCalls);
    });
}

SimulatedNvApiOptions Variant(LibraryVariant variant) {
    SimulatedNvApiOptions options;
    options.variant = variant;
    return options;
}

SimulatedNvApiOptions Failing(const char* fail) {
    SimulatedNvApiOptions options;
    options.fail = fail;
    return options;
}

SimulatedNvApiOptions TrailingSeparator() {
    SimulatedNvApiOptions options;
    options.trailingSeparator = true;
    return options;
}

INSTANTIATE_TEST_SUITE_P(
    Loader, LoadTest,
    testing::Values(
        // Loaded once: the entry and the second call find it loaded.
        LoadCase{"Loads", {}, 0, false, 0, 1},
        LoadCase{"TrailingSeparatorInTheSystemFolder", TrailingSeparator(), 0, false, 0, 1},
        // Each call tries again, so a library installed later is found.
        LoadCase{"MissingThenInstalled", Variant(LibraryVariant::None), -2, true, 0, 1},
        LoadCase{"NoQueryExport", Variant(LibraryVariant::NoQueryExport), -1, false, -1, 0},
        LoadCase{"NoInitializeFunction", Failing("Initialize=null"), -1, false, -1, 0},
        // A refused initialisation unloads the library; the next call loads and initialises it again.
        LoadCase{"InitializeRefuses", Failing("Initialize=7"), 7, false, 7, 3}),
    [](const testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

// The library beside the program or in the current folder is not the system folder's.
TEST(Loader, OnlyTheSystemFolderIsSearched) {
    SimulatedNvApiOptions options;
    options.variant = LibraryVariant::None;
    WithSimulatedNvApi(options, [](SimulatedNvApi& sim) {
        const std::filesystem::path elsewhere = sim.SystemFolder().parent_path() / "elsewhere";
        std::filesystem::create_directories(elsewhere);
        SimulatedNvApi::Link(LibraryVariant::Full, elsewhere);
        const std::filesystem::path previous = std::filesystem::current_path();
        std::filesystem::current_path(elsewhere);
        EXPECT_EQ(NvApiInitialize(), -2);
        std::filesystem::current_path(previous);
    });
}

TEST(Loader, SystemLibraryNamesMustBeBare) {
    SimulatedNvApi sim;
    for (const wchar_t* name : {L"system\\nvapi64.dll", L"system/nvapi64.dll", L"..\\nvapi64.dll"}) {
        SetLastError(0);
        EXPECT_EQ(LoadSystemLibrary(name, 0), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_ARGUMENTS));
    }
    // The search-path flags are dropped, so they cannot widen the search.
    HMODULE module = LoadSystemLibrary(L"nvapi64.dll", LOAD_LIBRARY_SEARCH_APPLICATION_DIR);
    EXPECT_NE(module, nullptr);
    EXPECT_EQ(GetLastError(), 0u);
    FreeLibrary(module);
}

TEST(Loader, SystemDirectoryPathJoinsWithOneSeparator) {
    struct Case {
        const char* folder;
        std::wstring expected;
    };
    for (const Case& c : {Case{"/opt/system", L"/opt/system/nvapi64.dll"},
                          Case{"/opt/system/", L"/opt/system/nvapi64.dll"}, Case{"/", L"/nvapi64.dll"}}) {
        ScopedSetting folder("KEST_SYSTEM_DIR", c.folder);
        LPWSTR path = BuildSystemDirectoryPath(L"nvapi64.dll");
        ASSERT_NE(path, nullptr) << c.folder;
        EXPECT_EQ(std::wstring(path), c.expected) << c.folder;
        EXPECT_EQ(LocalFree(path), nullptr);
    }
    // A folder that cannot be told gives no path, and so no library.
    ScopedSetting folder("KEST_SYSTEM_DIR", "/opt/\xff");
    EXPECT_EQ(BuildSystemDirectoryPath(L"nvapi64.dll"), nullptr);
    InAFreshProcess([] { EXPECT_EQ(NvApiInitialize(), -2); });
}

// A function the library does not give is asked for at every call, while the others work.
TEST(Loader, UnknownIdIsAskedForEachCall) {
    SimulatedNvApiOptions options;
    options.fail = "GetGpuOfDisplay=null";
    WithSimulatedNvApi(options, [](SimulatedNvApi& sim) {
        ASSERT_EQ(NvApiInitialize(), 0);
        NvApiPhysicalGpu gpu = nullptr;
        EXPECT_EQ(NvApiGetGpuOfDisplay(0x1000, &gpu), -3);
        EXPECT_EQ(NvApiGetGpuOfDisplay(0x1000, &gpu), -3);
        EXPECT_EQ(NvApiSetHighPriorityHint(0), 0);
        EXPECT_EQ(NvApiSetHighPriorityHint(0), 0);
        const std::vector<std::string> events = sim.TraceEvents();
        EXPECT_EQ(CountOf(events, "query GetGpuOfDisplay null"), 2);
        EXPECT_EQ(CountOf(events, "query SetHighPriorityHint found"), 1) << "a found function is kept";
    });
}

TEST(Loader, HooksAreCalledOnlyWhenTheLibraryGivesBoth) {
    struct Case {
        const char* hooks;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"both",
         {"before SetHighPriorityHint 1", "call SetHighPriorityHint 0", "after SetHighPriorityHint 1 0"}},
        {"before", {"call SetHighPriorityHint 0"}},
        {"after", {"call SetHighPriorityHint 0"}},
        {"none", {"call SetHighPriorityHint 0"}},
    };
    for (const Case& c : cases) {
        SimulatedNvApiOptions options;
        options.hooks = c.hooks;
        WithSimulatedNvApi(options, [&](SimulatedNvApi& sim) {
            ASSERT_EQ(NvApiInitialize(), 0);
            ASSERT_EQ(NvApiSetHighPriorityHint(1), 0);
            std::vector<std::string> calls;
            for (const std::string& event : sim.TraceEvents()) {
                if (event.find("SetHighPriorityHint") != std::string::npos && !event.starts_with("query")) {
                    calls.push_back(event);
                }
            }
            EXPECT_EQ(calls, c.expected) << c.hooks;
        });
    }
}

} // namespace
