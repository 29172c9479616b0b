/*
 * Each case feeds a frame and a head orientation to ReprojectionQuaternion and compares the
 * result's four components with the expected quaternion. Cases cover equal inputs, turns in either
 * direction, the order of the product and inputs that are not unit length. A zero, NaN or infinite
 * frame is expected to give the identity {0, 0, 0, 1}.
 */
#include "Quaternion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace Kest {
namespace {

struct ReprojectionCase {
    const char* name;
    Quaternion frame;
    Quaternion head;
    Quaternion expected;
};

// sqrt(0.5) is both sin 45° and cos 45°, so {0, kHalf, 0, kHalf} is a unit quaternion turning 90
// degrees about y.
const float kHalf = std::sqrt(0.5f);
const float kNaN = std::numeric_limits<float>::quiet_NaN();

class Reprojection : public testing::TestWithParam<ReprojectionCase> {};

TEST_P(Reprojection, IsTheNormalisedRotationFromFrameToHead) {
    const ReprojectionCase& c = GetParam();
    const Quaternion q = ReprojectionQuaternion(c.frame, c.head);
    // The components are compared one by one, so q and -q fail each other even though they are the
    // same rotation. In unnormalised_inputs, {0, 0, 0, 2} normalises to the identity and {0, 0, 3,
    // 0} to {0, 0, 1, 0}, which is then the expected result.
    EXPECT_NEAR(q.x, c.expected.x, 1e-6f);
    EXPECT_NEAR(q.y, c.expected.y, 1e-6f);
    EXPECT_NEAR(q.z, c.expected.z, 1e-6f);
    EXPECT_NEAR(q.w, c.expected.w, 1e-6f);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Reprojection,
    testing::Values(
        ReprojectionCase{"unchanged", {0, kHalf, 0, kHalf}, {0, kHalf, 0, kHalf}, {0, 0, 0, 1}},
        ReprojectionCase{"head_turned_from_level", {0, 0, 0, 1}, {0, kHalf, 0, kHalf}, {0, kHalf, 0, kHalf}},
        ReprojectionCase{"head_back_to_level", {0, kHalf, 0, kHalf}, {0, 0, 0, 1}, {0, -kHalf, 0, kHalf}},
        // conj(p) on the left: yaw then pitch gives a z term of the sign below, which a product in the other
        // order flips.
        ReprojectionCase{
            "order_matters", {0, kHalf, 0, kHalf}, {kHalf, 0, 0, kHalf}, {0.5f, -0.5f, 0.5f, 0.5f}},
        ReprojectionCase{"unnormalised_inputs", {0, 0, 0, 2}, {0, 0, 3, 0}, {0, 0, 1, 0}},
        ReprojectionCase{"zero_frame", {0, 0, 0, 0}, {0, kHalf, 0, kHalf}, {0, 0, 0, 1}},
        ReprojectionCase{"nan_frame", {kNaN, 0, 0, 1}, {0, kHalf, 0, kHalf}, {0, 0, 0, 1}},
        ReprojectionCase{
            "infinite_frame", {0, std::numeric_limits<float>::infinity(), 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace Kest
