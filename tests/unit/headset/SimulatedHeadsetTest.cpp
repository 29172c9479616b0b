/*
 * Drives the headset returned by GetKXRHeadset through its interface, steering it with environment
 * variables that each test sets before it creates an instance. The fixture clears those variables
 * before and after every test, so a switch set in one test cannot reach the next. The tests cover
 * a missing and a failing headset, orientation text with normalisation and a fallback to the
 * identity, the projection and eye-offset matrices, and the timing of the calibration target.
 */
#include <KestClient.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

namespace Kest {
namespace {

// Each test sets the switches it needs; the variables are read when the headset is created.
class SimulatedHeadsetTest : public ::testing::Test {
protected:
    void SetUp() override { ClearSwitches(); }
    void TearDown() override { ClearSwitches(); }

    static void ClearSwitches() {
        unsetenv("KEST_SIM_HEADSET_MISSING");
        unsetenv("KEST_SIM_HEADSET_INIT_FAILS");
        unsetenv("KEST_SIM_HEAD_ORIENTATION");
    }

    // Owns the returned pointer, so each headset is deleted when its test scope ends;
    // GetKXRHeadset can return null, as the missing switch shows.
    static std::unique_ptr<IKXRHeadset> Create() { return std::unique_ptr<IKXRHeadset>(GetKXRHeadset()); }
};

TEST_F(SimulatedHeadsetTest, SwitchesSelectMissingOrFailingHeadset) {
    auto present = Create();
    ASSERT_NE(present, nullptr);
    EXPECT_TRUE(present->Initialise(2));

    setenv("KEST_SIM_HEADSET_INIT_FAILS", "1", 1);
    auto failing = Create();
    ASSERT_NE(failing, nullptr);
    EXPECT_FALSE(failing->Initialise(2));

    // Setting INIT_FAILS back to 0 leaves the missing switch as the only reason for the null.
    setenv("KEST_SIM_HEADSET_INIT_FAILS", "0", 1);
    setenv("KEST_SIM_HEADSET_MISSING", "1", 1);
    EXPECT_EQ(GetKXRHeadset(), nullptr);
}

struct OrientationCase {
    const char* text;
    float x, y, z, w;
};

TEST_F(SimulatedHeadsetTest, OrientationFromEnvironmentOrIdentity) {
    // h is 1/sqrt(2): "0,1,0,1" has length sqrt(2), so normalising it gives h in y and in w.
    const float h = std::sqrt(0.5f);
    // Valid text is four comma-separated numbers, with spaces and a leading sign allowed, scaled
    // to unit length; "0,0,0,-4" has length 4 and gives w = -1. A zero length, a non-finite value
    // or a value too large for a float counts as malformed.
    const OrientationCase cases[] = {
        {"0,0,0,1", 0, 0, 0, 1},
        {"0.5,0.5,0.5,0.5", 0.5f, 0.5f, 0.5f, 0.5f},
        {" 0 , 1 , 0 , 1 ", 0, h, 0, h},
        {"+1,-1,0,0", h, -h, 0, 0},
        {"0,0,0,-4", 0, 0, 0, -1},
        // Malformed: the identity, never a failure.
        {"", 0, 0, 0, 1},
        {"1,0,0", 0, 0, 0, 1},
        {"1,0,0,0,0", 0, 0, 0, 1},
        {"1,0,0,0,", 0, 0, 0, 1},
        {"1,,0,0", 0, 0, 0, 1},
        {"a,b,c,d", 0, 0, 0, 1},
        {"1x,0,0,0", 0, 0, 0, 1},
        {"0,0,0,0", 0, 0, 0, 1},
        {"nan,0,0,1", 0, 0, 0, 1},
        {"inf,0,0,1", 0, 0, 0, 1},
        {"1e40,0,0,1", 0, 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        setenv("KEST_SIM_HEAD_ORIENTATION", c.text, 1);
        auto headset = Create();
        HeadsetPose pose;
        ASSERT_TRUE(headset->GetHeadPose(pose));
        EXPECT_NEAR(pose.orientation.x, c.x, 1e-6f);
        EXPECT_NEAR(pose.orientation.y, c.y, 1e-6f);
        EXPECT_NEAR(pose.orientation.z, c.z, 1e-6f);
        EXPECT_NEAR(pose.orientation.w, c.w, 1e-6f);
    }
}

TEST_F(SimulatedHeadsetTest, ProjectionMapsNearAndFarToClipDepthEnds) {
    auto headset = Create();
    for (const auto& [nearZ, farZ] : {std::pair{0.01f, 100.0f}, std::pair{0.01f, 10.0f}}) {
        float m[16];
        ASSERT_TRUE(headset->GetProjectionMatrix(m, EKXR_Eye::Left, nearZ, farZ));
        // 90 degrees both ways: a point at 45 degrees lands on the edge.
        EXPECT_FLOAT_EQ(m[0], 1.0f);
        EXPECT_FLOAT_EQ(m[5], 1.0f);
        EXPECT_FLOAT_EQ(m[11], 1.0f);
        EXPECT_FLOAT_EQ(m[15], 0.0f);
        // depth() divides clip z, m[10]*z+m[14], by clip w, m[11]*z; near must map to -1 and far
        // to +1.
        const auto depth = [&](float z) { return (m[10] * z + m[14]) / (m[11] * z); };
        EXPECT_NEAR(depth(nearZ), -1.0f, 1e-4f);
        EXPECT_NEAR(depth(farZ), 1.0f, 1e-4f);
    }

    // Invalid ranges: a near of zero, near equal to or beyond far, a NaN near and an infinite far.
    // Each must return false and leave m as the identity, whose diagonal indices 0, 5, 10 and 15
    // are the multiples of 5.
    for (const auto& [nearZ, farZ] : {std::pair{0.0f, 10.0f}, std::pair{1.0f, 1.0f}, std::pair{2.0f, 1.0f},
                                      std::pair{NAN, 1.0f}, std::pair{0.1f, INFINITY}}) {
        float m[16];
        EXPECT_FALSE(headset->GetProjectionMatrix(m, EKXR_Eye::Right, nearZ, farZ));
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(m[i], i % 5 == 0 ? 1.0f : 0.0f);
        }
    }
}

TEST_F(SimulatedHeadsetTest, EyesSitThirtyTwoMillimetresEitherSide) {
    auto headset = Create();
    // Eye 1 must sit at -32 mm and eye 2 at +32 mm; the values 0 and 3 must also give the -32 mm
    // offset.
    const std::pair<int, float> eyes[] = {{1, -0.032f}, {2, 0.032f}, {0, -0.032f}, {3, -0.032f}};
    for (const auto& [eye, x] : eyes) {
        float m[16];
        ASSERT_TRUE(headset->GetEyeToHeadMatrix(m, static_cast<EKXR_Eye>(eye)));
        EXPECT_FLOAT_EQ(m[12], x);
        EXPECT_FLOAT_EQ(m[13], 0.0f);
        EXPECT_FLOAT_EQ(m[14], 0.0f);
        // For a pure translation all four diagonal entries are 1, so their product is 1.
        EXPECT_FLOAT_EQ(m[0] * m[5] * m[10] * m[15], 1.0f);
    }
}

// Counts the updates of dt seconds until the calibration reports finished; -1 when it never does.
int UpdatesUntilFinished(IKXRHeadset& headset, float dt, int limit, CalibrationTarget& target) {
    // Every update must succeed; i counts from 1, so the returned count includes the update that
    // set finished.
    for (int i = 1; i <= limit; ++i) {
        EXPECT_TRUE(headset.UpdateCalibration(target, dt));
        if (target.finished) {
            return i;
        }
    }
    return -1;
}

TEST_F(SimulatedHeadsetTest, CalibrationMovesItsTargetThenFinishesOnce) {
    auto headset = Create();
    CalibrationTarget target;
    ASSERT_TRUE(headset->UpdateCalibration(target, 0.5f));
    const HeadsetVector3 first = target.position;
    ASSERT_TRUE(headset->UpdateCalibration(target, 0.5f));
    EXPECT_FALSE(target.finished);
    EXPECT_NE(first.x, target.position.x);
    EXPECT_GT(target.scale, 0.0f);

    // 1 s has passed; the rest of the 3 s brings the end, reported on one update only.
    const int updates = UpdatesUntilFinished(*headset, 0.1f, 100, target);
    // Trace: the remaining 2 s takes 20 updates of 0.1 s; accepting 19 to 21 allows for rounding
    // in the float sum.
    EXPECT_GE(updates, 19);
    EXPECT_LE(updates, 21);
    ASSERT_TRUE(headset->UpdateCalibration(target, 0.1f));
    EXPECT_FALSE(target.finished);

    // Time that does not move forward does not advance it; stopping starts the next one afresh.
    ASSERT_TRUE(headset->UpdateCalibration(target, 2.5f));
    ASSERT_TRUE(headset->StopCalibration());
    // Negative, NaN, infinite and zero steps must all be accepted without adding time.
    for (const float dt : {-1.0f, NAN, INFINITY, 0.0f}) {
        ASSERT_TRUE(headset->UpdateCalibration(target, dt));
        EXPECT_FALSE(target.finished);
    }
    // Three updates of 1 s reach the 3 s end exactly, which shows the 2.5 s was dropped and the
    // four bad steps added nothing.
    EXPECT_EQ(UpdatesUntilFinished(*headset, 1.0f, 10, target), 3);
}

} // namespace
} // namespace Kest
