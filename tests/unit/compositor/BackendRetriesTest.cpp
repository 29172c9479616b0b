// Start-up's attempts at a direct-mode backend, with the wait between them counted instead of slept.
#include <gtest/gtest.h>

#include "../../../src/Compositor/BackendRetries.h"
#include "../../../src/Rendering/Backend_D3D.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace Kest;

// A backend that records its end, and says whether it is a direct-mode one.
class RecordingBackend : public Backend_D3D {
public:
    // Keeps a reference to the caller's event list, so that list must outlive every backend made
    // here.
    RecordingBackend(bool direct, std::vector<std::string>& events) : direct_(direct), events_(events) {}
    ~RecordingBackend() override { events_.push_back("destroyed"); }
    bool IsDirectMode() override { return direct_; }

private:
    bool direct_;
    std::vector<std::string>& events_;
};

// The exact lines AcquireBackend writes to standard error: one retry line for each failed attempt
// that is retried, and one on giving up.
const std::string kRetry = "Failed to find direct-mode backend, retrying in 1s.\n";
const std::string kGivingUp = "Failed to find direct-mode backend, giving up.\n";

// `events` is declared before `backend`, so the kept backend is destroyed first and its
// "destroyed" lands in a list that still exists.
struct Attempts {
    std::vector<std::string> events;
    std::string warnings;
    std::unique_ptr<IRenderingBackend> backend;
};

// Runs the retries over backends that are direct-mode from attempt `directFrom` on (0: never).
Attempts RunAttempts(int directFrom) {
    Attempts run;
    int attempt = 0;
    // Standard error is captured across the whole call, so `warnings` holds every line the retries
    // wrote.
    testing::internal::CaptureStderr();
    run.backend = AcquireBackend(
        [&] {
            ++attempt;
            run.events.push_back("select");
            // With `directFrom` 3, attempts 1 and 2 are not direct mode and attempt 3 is; with 0,
            // no attempt ever is.
            return new RecordingBackend(directFrom != 0 && attempt >= directFrom, run.events);
        },
        [&] { run.events.push_back("wait"); });
    run.warnings = testing::internal::GetCapturedStderr();
    return run;
}

TEST(BackendRetriesTest, FiveAttemptsThenTheExtendedModeBackend) {
    // Never direct: five selects and four waits, and the fifth backend is kept even though it is
    // not direct mode.
    Attempts run = RunAttempts(0);
    const std::vector<std::string> expected{"select",    "destroyed", "wait",      "select", "destroyed",
                                            "wait",      "select",    "destroyed", "wait",   "select",
                                            "destroyed", "wait",      "select"};
    EXPECT_EQ(run.events, expected) << "each backend goes before the wait, the last one is kept";
    EXPECT_EQ(run.warnings, kRetry + kRetry + kRetry + kRetry + kGivingUp);
    ASSERT_NE(run.backend, nullptr);
    EXPECT_FALSE(run.backend->IsDirectMode());
}

TEST(BackendRetriesTest, StopsAtTheFirstDirectModeBackend) {
    // Covers the first, a middle and the last attempt; at 5, direct mode is found on the final
    // try, so no giving-up line is written.
    for (int directFrom : {1, 3, 5}) {
        Attempts run = RunAttempts(directFrom);
        EXPECT_EQ(std::count(run.events.begin(), run.events.end(), "select"), directFrom);
        // With `directFrom` 3: three selects, two waits and two retry lines.
        EXPECT_EQ(std::count(run.events.begin(), run.events.end(), "wait"), directFrom - 1);
        std::string retries;
        for (int i = 1; i < directFrom; ++i) {
            retries += kRetry;
        }
        EXPECT_EQ(run.warnings, retries) << "no giving up once direct mode is found";
        ASSERT_NE(run.backend, nullptr);
        EXPECT_TRUE(run.backend->IsDirectMode());
    }
}

} // namespace
