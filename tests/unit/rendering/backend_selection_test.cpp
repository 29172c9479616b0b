// Choosing the backend from what the vendors' probes answer, with the exact lines it logs.
#include <gtest/gtest.h>

#include "../../../src/Rendering/BackendSelection.h"
#include "../../../src/Rendering/Backend_D3D_AMD.h"
#include "../../../src/Rendering/Backend_D3D_Nvidia.h"

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace Kest;

// Names for the table's columns. kNotAsked is the answer of a probe the case expects never to run;
// the counters below check that it did not.
constexpr bool kMissing = false;
constexpr bool kPresent = true;
constexpr int kNotAsked = -1;

// `wantedMode` is the mode passed to CreateBackend, `expected` is which backend must come back,
// and `lines` are the selection's console lines, exactly and in order.
struct SelectionCase {
    const char* name;
    int wantedMode;
    bool nvidia;     // the NVIDIA library loads
    int nvidiaProbe; // its answer
    bool amd;        // the AMD library loads
    int amdProbe;    // its answer
    BackendChoice expected;
    std::vector<std::string> lines;
};

void PrintTo(const SelectionCase& value, std::ostream* out) {
    *out << value.name;
}

// Compared character for character with the backend's output, so each string must match what it
// prints, spelling included.
const std::string kStart = "[RNDR] Acquiring rendering backend...";
const std::string kNoNvidia = "[RNDR] Nvidia not found";
const std::string kNvidia = "[RNDR] Nvidia API found";
const std::string kNoAmd = "[RNDR] AMD not foud.";
const std::string kAmd = "[RNDR] AMD API found";
const std::string kFoundEnabled = "[RNDR]     Found requested display mode: Direct Mode Enabled";
const std::string kFoundCapable = "[RNDR]     Found requested display mode: Direct Mode Capable (Disabled)";
const std::string kNotFoundEnabled = "[RNDR]     Requested display mode not found: Direct Mode Enabled";
const std::string kNotFoundCapable =
    "[RNDR]     Requested display mode not found: Direct Mode Capable (Disabled)";
const std::string kDefault = "[RNDR] No requested display modes found; defaulting to extended-mode backend";

class SelectionTest : public testing::TestWithParam<SelectionCase> {};

// The checks below are run once for each SelectionCase in the table.
TEST_P(SelectionTest, ChoosesAndLogs) {
    const SelectionCase& c = GetParam();
    int nvidiaAsked = 0;
    int amdLoaded = 0;
    int amdAsked = 0;
    // Four callables in the order BackendProbes takes them: whether the NVIDIA library loads, its
    // probe's answer, whether the AMD library loads, and its probe's answer. Each counter records
    // how often CreateBackend called the one it belongs to.
    const BackendProbes probes{
        [&] { return c.nvidia; },
        [&] {
            ++nvidiaAsked;
            return c.nvidiaProbe;
        },
        [&] {
            ++amdLoaded;
            return c.amd;
        },
        [&] {
            ++amdAsked;
            return c.amdProbe;
        },
    };
    // Standard output is captured only while CreateBackend runs, so the lines compared are those
    // logged during selection.
    testing::internal::CaptureStdout();
    std::unique_ptr<IRenderingBackend> backend(CreateBackend(c.wantedMode, probes));
    // Only selection's lines: the configuration report may come at any time.
    std::istringstream console(testing::internal::GetCapturedStdout());
    std::string selectionLines;
    for (std::string line; std::getline(console, line);) {
        // Lines without the "[RNDR]" prefix are dropped, whenever they come, so only selection's
        // lines are compared.
        if (line.starts_with("[RNDR]")) {
            selectionLines += line + "\n";
        }
    }

    std::string expected;
    for (const std::string& line : c.lines) {
        expected += line + "\n";
    }
    EXPECT_EQ(selectionLines, expected);
    ASSERT_NE(backend, nullptr);
    // dynamic_cast tells the backends apart: at most one of the two vendor types matches, and
    // neither does when the extended backend is chosen.
    EXPECT_EQ(dynamic_cast<Backend_D3D_Nvidia*>(backend.get()) != nullptr,
              c.expected == BackendChoice::Nvidia);
    EXPECT_EQ(dynamic_cast<Backend_D3D_AMD*>(backend.get()) != nullptr, c.expected == BackendChoice::Amd);
    // A vendor backend answers as direct mode and the extended one does not, so this also checks
    // the type from another side.
    EXPECT_EQ(backend->IsDirectMode(), c.expected != BackendChoice::Extended);
    EXPECT_EQ(nvidiaAsked, c.nvidia ? 1 : 0) << "the probe runs only with the library";
    // The AMD library is tried exactly once unless NVIDIA was chosen; its probe runs only when
    // that library loads as well.
    EXPECT_EQ(amdLoaded, c.expected == BackendChoice::Nvidia ? 0 : 1)
        << "AMD is asked only when NVIDIA refused";
    EXPECT_EQ(amdAsked, c.amd && c.expected != BackendChoice::Nvidia ? 1 : 0);
}

// Mode 1 accepts only BACKEND_OK, and mode 2 only DIRECT_MODE_DISABLED. In
// NvidiaCapableWantEnabled, NVIDIA answers DIRECT_MODE_DISABLED to mode 1, so kNotFoundEnabled is
// logged, AMD is missing, and the extended backend follows. In AmdEnabledWantCapable, AMD's
// BACKEND_OK does not satisfy mode 2, and no not-found line follows kAmd before kDefault. Modes 0
// and 3 accept nothing and log the Capable wording of the not-found line.
INSTANTIATE_TEST_SUITE_P(Probes, SelectionTest,
                         testing::Values(SelectionCase{"NoLibrary",
                                                       1,
                                                       kMissing,
                                                       kNotAsked,
                                                       kMissing,
                                                       kNotAsked,
                                                       BackendChoice::Extended,
                                                       {kStart, kNoNvidia, kNoAmd, kDefault}},
                                         SelectionCase{"NvidiaCapableWantEnabled",
                                                       1,
                                                       kPresent,
                                                       DIRECT_MODE_DISABLED,
                                                       kMissing,
                                                       kNotAsked,
                                                       BackendChoice::Extended,
                                                       {kStart, kNvidia, kNotFoundEnabled, kNoAmd, kDefault}},
                                         SelectionCase{"NvidiaCapableWantCapable",
                                                       2,
                                                       kPresent,
                                                       DIRECT_MODE_DISABLED,
                                                       kMissing,
                                                       kNotAsked,
                                                       BackendChoice::Nvidia,
                                                       {kStart, kNvidia, kFoundCapable}},
                                         SelectionCase{"BothAcceptNvidiaWins",
                                                       1,
                                                       kPresent,
                                                       BACKEND_OK,
                                                       kPresent,
                                                       BACKEND_OK,
                                                       BackendChoice::Nvidia,
                                                       {kStart, kNvidia, kFoundEnabled}},
                                         SelectionCase{"AmdOnlyEnabled",
                                                       1,
                                                       kMissing,
                                                       kNotAsked,
                                                       kPresent,
                                                       BACKEND_OK,
                                                       BackendChoice::Amd,
                                                       {kStart, kNoNvidia, kAmd, kFoundEnabled}},
                                         SelectionCase{"AmdOnlyCapable",
                                                       2,
                                                       kMissing,
                                                       kNotAsked,
                                                       kPresent,
                                                       DIRECT_MODE_DISABLED,
                                                       BackendChoice::Amd,
                                                       {kStart, kNoNvidia, kAmd, kFoundCapable}},
                                         SelectionCase{"AmdEnabledWantCapable",
                                                       2,
                                                       kPresent,
                                                       DISPLAY_NOT_FOUND,
                                                       kPresent,
                                                       BACKEND_OK,
                                                       BackendChoice::Extended,
                                                       {kStart, kNvidia, kNotFoundCapable, kAmd, kDefault}},
                                         SelectionCase{"OtherResultsAreNotFound",
                                                       1,
                                                       kPresent,
                                                       BACKEND_FAILED,
                                                       kPresent,
                                                       DISPLAY_NOT_FOUND,
                                                       BackendChoice::Extended,
                                                       {kStart, kNvidia, kNotFoundEnabled, kAmd, kDefault}},
                                         SelectionCase{"ModeZeroAcceptsNothing",
                                                       0,
                                                       kPresent,
                                                       BACKEND_OK,
                                                       kPresent,
                                                       BACKEND_OK,
                                                       BackendChoice::Extended,
                                                       {kStart, kNvidia, kNotFoundCapable, kAmd, kDefault}},
                                         SelectionCase{"ModeThreeAcceptsNothing",
                                                       3,
                                                       kPresent,
                                                       DIRECT_MODE_DISABLED,
                                                       kPresent,
                                                       DIRECT_MODE_DISABLED,
                                                       BackendChoice::Extended,
                                                       {kStart, kNvidia, kNotFoundCapable, kAmd, kDefault}}),
                         [](const testing::TestParamInfo<SelectionCase>& info) {
                             // The case's name becomes the test's name, so a failure names its
                             // row.
                             return std::string(info.param.name);
                         });

} // namespace
