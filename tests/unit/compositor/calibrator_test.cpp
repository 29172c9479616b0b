// The calibration scene frame by frame (fade in, target moving, finished, fade out) over a scripted headset,
// and what it draws into the eye targets.
#include <gtest/gtest.h>

#include "d3d11_device_fixture.h"
#include "pixels.h"

#include "../../../src/Compositor/Calibrator.h"
#include "../../../src/Rendering/Backend_D3D.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Calibration ends on the update that is told to report it; the target sits where the script puts it.
class ScriptedHeadset : public Kest::IKXRHeadset {
public:
    bool Initialise(int) override { return true; }
    bool GetHeadPose(Kest::HeadsetPose&) override { return false; }
    bool GetProjectionMatrix(float* matrix, Kest::EKXR_Eye, float nearZ, float farZ) override {
        // 90 degrees, square, left-handed, clip depth -1 to 1.
        float projection[16] = {};
        projection[0] = 1.0f;
        projection[5] = 1.0f;
        projection[10] = (farZ + nearZ) / (farZ - nearZ);
        projection[11] = 1.0f;
        projection[14] = -2.0f * farZ * nearZ / (farZ - nearZ);
        std::memcpy(matrix, projection, sizeof(projection));
        return true;
    }
    bool GetEyeToHeadMatrix(float* matrix, Kest::EKXR_Eye eye) override {
        float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        identity[12] = eye == Kest::EKXR_Eye::Right ? 0.032f : -0.032f;
        std::memcpy(matrix, identity, sizeof(identity));
        return true;
    }
    bool UpdateCalibration(Kest::CalibrationTarget& target, float) override {
        target = {};
        target.finished = finishNext ? 1 : 0;
        finishNext = false;
        target.position = position;
        target.scale = scale;
        ++updates;
        return true;
    }
    bool StopCalibration() override {
        ++stops;
        return true;
    }

    bool finishNext = false;
    Kest::HeadsetVector3 position{0.0f, 0.0f, 2.0f};
    float scale = 1.0f;
    int updates = 0;
    int stops = 0;
};

// The extended-mode backend on the test's device, without a window, with its blend state for the fades.
class DeviceBackend : public Kest::Backend_D3D {
public:
    DeviceBackend(ID3D11Device* onDevice, ID3D11DeviceContext* onContext) {
        device = onDevice;
        context = onContext;
        InitializeBlendState();
    }
    ~DeviceBackend() override {
        if (blendState) {
            blendState->Release();
            blendState = nullptr;
        }
        device = nullptr;
        context = nullptr;
    }
};

constexpr int kEye = 64;

class CalibratorTest : public D3D11DeviceTest {
protected:
    void SetUp() override {
        D3D11DeviceTest::SetUp();
        backend = std::make_unique<DeviceBackend>(device, context);
        leftTarget = backend->CreateRenderTexture(kEye, kEye, false, "");
        rightTarget = backend->CreateRenderTexture(kEye, kEye, false, "");
        NewScene();
    }
    void NewScene() {
        calibrator.reset();
        headset = std::make_shared<ScriptedHeadset>();
        calibrator = Kest::MakeCalibrator(backend.get(), headset, leftTarget, rightTarget);
    }
    void TearDown() override {
        calibrator.reset();
        leftTarget.reset();
        rightTarget.reset();
        backend.reset();
        D3D11DeviceTest::TearDown();
    }

    // A pixel's colour channels, alpha left out.
    Rgba Colour(Kest::IRenderTexture& target, UINT x, UINT y) {
        Rgba pixel = ReadPixel(device, context, target.GetTexture()->GetNativeTexture(), x, y);
        pixel.a = 0;
        return pixel;
    }

    std::unique_ptr<DeviceBackend> backend;
    std::shared_ptr<Kest::IRenderTexture> leftTarget;
    std::shared_ptr<Kest::IRenderTexture> rightTarget;
    std::shared_ptr<ScriptedHeadset> headset;
    std::unique_ptr<Kest::Calibrator> calibrator;
};

// One step: a start, or a frame (Update with dt, the headset finishing or not, then Draw) and what follows.
struct Step {
    bool start;
    float dt;
    bool finishes;
    float transition;
    bool idle;
    bool active;
};

constexpr Step Start() {
    return {true, 0, false, 0, false, false};
}
constexpr Step Frame(float dt, bool finishes, float transition, bool idle, bool active) {
    return {false, dt, finishes, transition, idle, active};
}

struct Script {
    const char* name;
    std::vector<Step> steps;
};

TEST_F(CalibratorTest, FrameByFrame) {
    const Script scripts[] = {
        // The finish is taken after that frame's step of the transition.
        {"fade in, show, finish, fade out",
         {Start(), Frame(0.5f, false, 0.5f, true, true), Frame(0.5f, false, 1.0f, false, true),
          Frame(0.25f, false, 0.75f, false, true), Frame(1.0f, false, 0.0f, false, true),
          Frame(0.5f, true, 0.0f, false, true), Frame(0.5f, false, 0.5f, false, true),
          Frame(0.5f, false, 1.0f, true, false)}},
        {"finished on the first update: never shown", {Start(), Frame(0.25f, true, 0.25f, true, false)}},
        {"a second start shows at once",
         {Start(), Frame(1.0f, false, 1.0f, false, true), Frame(0.5f, true, 0.5f, false, true),
          Frame(0.5f, false, 1.0f, true, false), Start(), Frame(0.1f, false, 1.0f, false, true)}},
        {"a start while shown brings content back, then shows again",
         {Start(), Frame(1.0f, false, 1.0f, false, true), Frame(0.5f, false, 0.5f, false, true), Start(),
          Frame(0.25f, false, 0.75f, true, true), Frame(0.25f, false, 1.0f, false, true)}},
        {"starting twice is starting once",
         {Start(), Start(), Frame(0.5f, false, 0.5f, true, true), Frame(0.5f, false, 1.0f, false, true)}},
    };
    for (const Script& script : scripts) {
        NewScene();
        int frame = 0;
        for (const Step& step : script.steps) {
            if (step.start) {
                calibrator->Start();
                continue;
            }
            headset->finishNext = step.finishes;
            calibrator->Update(step.dt);
            const bool active = calibrator->Draw();
            const std::string where = std::string(script.name) + ", frame " + std::to_string(++frame);
            EXPECT_FLOAT_EQ(calibrator->Transition(), step.transition) << where;
            EXPECT_EQ(calibrator->IsIdle(), step.idle) << where;
            EXPECT_EQ(active, step.active) << where;
        }
    }
}

TEST_F(CalibratorTest, DrawWithNoTransitionKeepsCalibrationActive) {
    EXPECT_TRUE(calibrator->Draw());
    calibrator->Start();
    EXPECT_TRUE(calibrator->Draw());
}

TEST_F(CalibratorTest, TheTargetFollowsEveryRecordAlsoTheFinishingOne) {
    calibrator->Start();
    headset->position = {0.1f, -0.2f, 3.0f};
    headset->scale = 0.5f;
    headset->finishNext = true;
    calibrator->Update(0.1f);
    const Kest::Transform* placement = calibrator->TargetTransform();
    ASSERT_NE(placement, nullptr);
    EXPECT_EQ(placement->position, glm::vec3(0.1f, -0.2f, 3.0f));
    EXPECT_EQ(placement->scale, glm::vec3(0.5f));
    EXPECT_EQ(headset->updates, 1);
}

TEST_F(CalibratorTest, DestroyingTheSceneStopsTheHeadsetsCalibration) {
    calibrator.reset();
    EXPECT_EQ(headset->stops, 1);
}

// The render thread lets its eye targets go before the backend shuts down, while the service still holds the
// scene: the scene must not keep them (and their Direct3D objects) alive past that.
TEST_F(CalibratorTest, TheSceneDoesNotKeepTheEyeTargets) {
    const std::weak_ptr<Kest::IRenderTexture> left = leftTarget;
    const std::weak_ptr<Kest::IRenderTexture> right = rightTarget;
    leftTarget.reset();
    rightTarget.reset();
    EXPECT_TRUE(left.expired());
    EXPECT_TRUE(right.expired());
    calibrator.reset();
    EXPECT_EQ(headset->stops, 1);
}

// While shown, both eyes are a grey field with the green target where the headset puts it (straight ahead).
// The fade quads, drawn with no texture, keep the colours (only alpha, which the display pass ignores, goes).
TEST_F(CalibratorTest, TheShownViewIsGreyWithTheGreenTarget) {
    calibrator->Start();
    calibrator->Update(1.0f);
    ASSERT_TRUE(calibrator->Draw());
    ASSERT_FALSE(calibrator->IsIdle());
    for (Kest::IRenderTexture* eye : {leftTarget.get(), rightTarget.get()}) {
        EXPECT_EQ(Colour(*eye, kEye / 2, kEye / 2), (Rgba{0, 255, 0, 0}));
        EXPECT_EQ(Colour(*eye, 2, 2), (Rgba{76, 76, 76, 0}));
        EXPECT_EQ(Colour(*eye, kEye - 3, kEye - 3), (Rgba{76, 76, 76, 0}));
    }
}

} // namespace
