/*
 * Checks two pure helpers. StepContentFade moves a fade level toward 1 while frames are fresh and
 * toward 0 otherwise, at one unit per second of step, and clamps it to exactly 0 and 1.
 * FrameIsFresh judges a frame's nanosecond timestamp against the current reading: ages up to 142
 * ms pass, 143 ms fails, and a stamp whose difference from now overflows int64 counts as stale.
 */
#include "ContentFade.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace Kest {
namespace {

TEST(ContentFade, RisesAndFallsAtOnePerSecondWithinZeroToOne) {
    // A turn clock of our own: 90 turns a second, fresh frames for one and a half seconds, then none.
    double fade = 0.0;
    const float dt = 1.0f / 90.0f;
    for (int turn = 1; turn <= 45; ++turn) {
        fade = StepContentFade(fade, true, dt);
    }
    // 45 steps of 1/90 s add 0.5, so the level rises by one per second.
    EXPECT_NEAR(fade, 0.5, 1e-5);
    // Another 90 steps would reach 1.5 without the clamp.
    for (int turn = 0; turn < 90; ++turn) {
        fade = StepContentFade(fade, true, dt);
    }
    EXPECT_EQ(fade, 1.0) << "held at exactly 1";
    for (int turn = 0; turn < 9; ++turn) {
        fade = StepContentFade(fade, false, dt);
    }
    // Nine falling steps of 1/90 s take 0.1 off the level.
    EXPECT_NEAR(fade, 0.9, 1e-5);
    // A single 5 s step would reach -4.1, and the clamp stops it at 0.
    fade = StepContentFade(fade, false, 5.0f);
    EXPECT_EQ(fade, 0.0) << "held at exactly 0";

    // The first turn's step is the whole clock reading: a fresh client is in at once.
    EXPECT_EQ(StepContentFade(0.0, true, 1234.5f), 1.0);
}

struct FreshnessCase {
    const char* name;
    int64_t now;
    int64_t timestamp;
    bool fresh;
};

class Freshness : public testing::TestWithParam<FreshnessCase> {};

TEST_P(Freshness, IsAnAgeOfAtMostOneSeventhSecond) {
    EXPECT_EQ(FrameIsFresh(GetParam().now, GetParam().timestamp), GetParam().fresh);
}

constexpr int64_t kNow = 50'000'000'000;
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// A stamp 10 s old, as a new record's is, reads as stale, while one ahead of now is fresh. In the
// last three pairs, now minus stamp does not fit in int64, and each must come out stale.
INSTANTIATE_TEST_SUITE_P(Ages, Freshness,
                         testing::Values(FreshnessCase{"new", kNow, kNow, true},
                                         FreshnessCase{"just_fresh", kNow, kNow - 142'000'000, true},
                                         FreshnessCase{"just_stale", kNow, kNow - 143'000'000, false},
                                         FreshnessCase{"initial_record", kNow, kNow - 10'000'000'000, false},
                                         FreshnessCase{"from_the_future", kNow, kNow + 1'000'000'000, true},
                                         FreshnessCase{"oldest_stamp", kNow, kMin, false},
                                         FreshnessCase{"newest_stamp_long_ago", -kNow, kMax, false},
                                         FreshnessCase{"overflowing_the_other_way", kMax, -kNow, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace Kest
