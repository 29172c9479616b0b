/*
 * Draws a calibration target sphere for a headset into the left and right eye render textures,
 * with a fade overlay over each eye. Start raises requested and a restart flag. Update, run once
 * per frame, takes the restart and moves transition towards 1 while shown differs from requested,
 * flipping shown when it reaches 1 and easing back towards 0 otherwise. Update also places the
 * sphere from the headset's calibration record. Draw clears both targets to grey and draws the
 * sphere while shown, then blends the fades over the targets. The backend and the two targets are
 * held as raw pointers and are not owned here.
 */
#include "Calibrator.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "CompositorShaders.h"
#include "Icosphere.h"

namespace Kest {
namespace {

// The target sphere in opaque green.
const char kCalibratorShader[] = "cbuffer CameraConstantsBuffer : register(b0) { float4x4 camera_VP; };\n"
                                 "cbuffer EntityConstantsBuffer : register(b1) { float4x4 entity_Xform; };\n"
                                 "struct VInput {\n"
                                 "    float4 pos : POSITION;\n"
                                 "    float4 col : TEXCOORD;\n"
                                 "};\n"
                                 "struct VOutput {\n"
                                 "    float4 pos : SV_POSITION;\n"
                                 "    float4 col : TEXCOORD;\n"
                                 "};\n"
                                 "VOutput main(VInput input) {\n"
                                 "    VOutput output;\n"
                                 "    output.pos = mul(input.pos, mul(entity_Xform, camera_VP));\n"
                                 "    output.col = input.col;\n"
                                 "    return output;\n"
                                 "}\n"
                                 "float4 PShader(VOutput input) : SV_TARGET {\n"
                                 "    return float4(0.0, 1.0, 0.0, 1.0);\n"
                                 "}\n";

// Sphere size and detail, and the near and far planes for the eye projections.
constexpr float kTargetRadius = 0.1f;
constexpr int kTargetSubdivisions = 2;
constexpr float kNear = 0.01f;
constexpr float kFar = 10.0f;
// A transition at or below this counts as no fade, and Draw then skips blending.
constexpr float kDrawnThreshold = 0.0001f;

std::shared_ptr<IShader> MakeShader(IRenderingBackend& backend, const char* name, const char* source) {
    // The length counts the terminating null as well.
    return backend.CreateShader(name, source, static_cast<uint32_t>(std::strlen(source) + 1));
}

// The eye's camera at the eye's offset from the head, looking along +z, with the headset's projection.
std::shared_ptr<ICamera> MakeEyeCamera(IRenderingBackend& backend, IKXRHeadset& headset, EKXR_Eye eye,
                                       IRenderTexture& target) {
    glm::mat4 projection(1.0f);
    // The headset writes the matrix through its first element, because glm stores the sixteen
    // floats contiguously.
    headset.GetProjectionMatrix(&projection[0][0], eye, kNear, kFar);
    glm::mat4 eyeToHead(1.0f);
    headset.GetEyeToHeadMatrix(&eyeToHead[0][0], eye);
    std::shared_ptr<ICamera> camera = backend.CreateCameraWithProjection(target.GetViewport(), projection);
    if (!camera) {
        return camera;
    }
    // Column 3 of the column-major eye-to-head matrix is its translation, so the camera sits at
    // the eye's offset; the rotation is not used.
    camera->position = glm::vec3(eyeToHead[3][0], eyeToHead[3][1], eyeToHead[3][2]);
    camera->UpdateView();
    // The target is set relative to the new position, so the view always looks along +z from the
    // eye.
    camera->target = camera->position + glm::vec3(0.0f, 0.0f, 1.0f);
    camera->UpdateView();
    return camera;
}

std::shared_ptr<IEntity> MakeEntity(IRenderingBackend& backend, std::shared_ptr<IMesh> mesh,
                                    std::shared_ptr<IShader> shader) {
    std::shared_ptr<IEntity> entity = backend.CreateEntity();
    if (entity) {
        entity->SetMesh(std::move(mesh));
        entity->SetShader(std::move(shader));
    }
    return entity;
}

} // namespace

Calibrator::Calibrator(IRenderingBackend* backend, std::shared_ptr<IKXRHeadset> headset,
                       const std::shared_ptr<IRenderTexture>& leftTarget,
                       const std::shared_ptr<IRenderTexture>& rightTarget)
    : backend(backend), leftTarget(leftTarget.get()), rightTarget(rightTarget.get()),
      headset(std::move(headset)) {
    // this->headset is used because the parameter was moved into the member and is empty.
    leftCamera = MakeEyeCamera(*backend, *this->headset, EKXR_Eye::Left, *this->leftTarget);
    rightCamera = MakeEyeCamera(*backend, *this->headset, EKXR_Eye::Right, *this->rightTarget);

    // The fades are drawn with no texture bound, so the distortion shader leaves the targets unchanged; they
    // are kept as the scene's transition hooks.
    std::shared_ptr<IShader> fadeShader = MakeShader(*backend, "Shaders", kDistortionShader);
    leftFade = MakeEntity(*backend, backend->CreateFullScreenQuad(leftCamera), fadeShader);
    rightFade = MakeEntity(*backend, backend->CreateFullScreenQuad(rightCamera), fadeShader);

    std::shared_ptr<IMesh> sphere;
    {
        // The geometry lives only until the mesh has been built from it.
        MeshGeometry geometry = CreateIcosphere(kTargetRadius, kTargetSubdivisions);
        sphere = backend->CreateMesh(geometry.vertices, geometry.indices);
    }
    // Any of these entities may be null if the backend fails to create it; Update and Draw check
    // before using them.
    target = MakeEntity(*backend, std::move(sphere), MakeShader(*backend, "Calibrator", kCalibratorShader));
}

Calibrator::~Calibrator() {
    if (headset) {
        headset->StopCalibration();
    }
}

void Calibrator::Start() {
    // restartPending makes the next Update or IsIdle reset shown, so calling Start while
    // calibration is already shown begins again from hidden.
    requested.exchange(1);
    restartPending.store(true);
}

void Calibrator::TakeRestart() {
    if (restartPending.exchange(false)) {
        shown = 0;
    }
}

bool Calibrator::IsIdle() {
    TakeRestart();
    return shown == 0;
}

void Calibrator::Update(float elapsedSeconds) {
    TakeRestart();
    // shown and requested are compared as booleans. From rest, Start makes them differ, so
    // transition rises by the frame time up to exactly 1.0f; shown then flips, they agree again,
    // and transition falls back to 0.
    if (shown == (requested.load() != 0)) {
        transition = std::max(transition - elapsedSeconds, 0.0f);
    } else {
        transition = std::min(transition + elapsedSeconds, 1.0f);
        if (transition == 1.0f) {
            shown = !shown;
        }
    }

    CalibrationTarget record = {};
    headset->UpdateCalibration(record, elapsedSeconds);
    if (record.finished != 0) {
        // A finished record clears the request, so calibration fades out along the same path as it
        // faded in.
        requested.exchange(0);
    }
    if (target) {
        Transform* placement = target->GetTransform();
        placement->position = glm::vec3(record.position.x, record.position.y, record.position.z);
        // Update runs after the position and again after the scale, so the stored transform
        // includes both.
        placement->Update();
        placement->scale = glm::vec3(record.scale, record.scale, record.scale);
        placement->Update();
    }
}

bool Calibrator::Draw() {
    struct Eye {
        IRenderTexture* target;
        ICamera* camera;
        IEntity* fade;
    };
    const Eye eyes[] = {{leftTarget, leftCamera.get(), leftFade.get()},
                        {rightTarget, rightCamera.get(), rightFade.get()}};
    for (const Eye& eye : eyes) {
        if (eye.fade) {
            // The overlay's opacity follows transition, so it is fully opaque at the moment shown
            // flips.
            eye.fade->SetAlpha(transition);
        }
    }
    // The grey field wipes what the loop drew into the targets before; what it draws after stays on top.
    if (shown) {
        for (const Eye& eye : eyes) {
            // Grey is used only for this clear; the targets are set back to black afterwards.
            eye.target->SetClearColor(0.3f, 0.3f, 0.3f, 1.0f);
        }
        for (const Eye& eye : eyes) {
            eye.target->BindTarget();
            eye.target->Clear();
            if (eye.camera && target) {
                eye.camera->Bind();
                target->Draw();
            }
        }
        for (const Eye& eye : eyes) {
            eye.target->SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        }
    }
    if (!(transition > kDrawnThreshold)) {
        // With no fade to draw, the frame is reported as taken.
        return true;
    }
    backend->EnableAlphaBlending();
    for (const Eye& eye : eyes) {
        eye.target->BindTarget();
        if (eye.camera && eye.fade) {
            eye.camera->Bind();
            eye.fade->Draw();
        }
    }
    backend->DisableAlphaBlending();
    // When the fades are drawn, the result is whether calibration is shown or still requested.
    return shown != 0 || requested.load() != 0;
}

std::unique_ptr<Calibrator> MakeCalibrator(IRenderingBackend* backend, std::shared_ptr<IKXRHeadset> headset,
                                           const std::shared_ptr<IRenderTexture>& leftTarget,
                                           const std::shared_ptr<IRenderTexture>& rightTarget) {
    return std::make_unique<Calibrator>(backend, std::move(headset), leftTarget, rightTarget);
}

} // namespace Kest
