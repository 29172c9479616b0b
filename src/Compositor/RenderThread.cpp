#include "KestCompositorService.h"

#include "ClientWaitBudget.h"
#include "CompositorShaders.h"
#include "ContentFade.h"
#include "DistortionMesh.h"
#include "Quaternion.h"
#include "SkyboxCubeMap.h"
#include "StaleClientSweep.h"
#include "SteadyClock.h"
#include "TurnLayers.h"

#include "../RuntimeCommon/Log.h"

#include <chrono>
#include <cstring>
#include <mutex>

namespace Kest {
namespace {

std::shared_ptr<IShader> MakeShader(IRenderingBackend& backend, const char* name, const char* source) {
    return backend.CreateShader(name, source, static_cast<uint32_t>(std::strlen(source) + 1));
}

// One eye's pass through the lens-distortion mesh: the eye target, seen through the mesh by the display.
struct DistortionPass {
    std::shared_ptr<IRenderTexture> target;
    std::shared_ptr<IEntity> entity;
};

DistortionPass MakeDistortionPass(IRenderingBackend& backend, EKXR_Eye eye, const EyeViewRect& view,
                                  uint32_t width, uint32_t height) {
    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;
    BuildDistortionMesh(eye, view, float4(0.0f, 0.0f, 1.0f, 1.0f), vertices, indices);
    std::shared_ptr<IMesh> mesh = backend.CreateMesh(vertices, indices);
    std::shared_ptr<IShader> shader = MakeShader(backend, "Shaders", kDistortionShader);
    DistortionPass pass;
    pass.target = backend.CreateRenderTexture(static_cast<int>(width), static_cast<int>(height), false, "");
    pass.entity = backend.CreateEntity();
    pass.target->Clear();
    pass.target->SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    shader->SetTexture(pass.target->GetTexture());
    pass.entity->SetMesh(mesh);
    pass.entity->SetShader(shader);
    pass.entity->GetTransform()->position = glm::vec3(0.0f, 0.0f, 1.0f);
    pass.entity->GetTransform()->Update();
    return pass;
}

// The quad on which one eye's client images are drawn. False when its shader did not compile.
bool MakeEyeLayer(IRenderingBackend& backend, const std::shared_ptr<ICamera>& camera,
                  const std::shared_ptr<IRenderTexture>& target, EyeLayer& layer) {
    std::shared_ptr<IMesh> quad = backend.CreateFullScreenQuad(camera);
    layer.target = target;
    layer.shader = MakeShader(backend, "ChromaticAberration", kChromaticAberrationShader);
    layer.entity = backend.CreateEntity();
    layer.entity->SetMesh(quad);
    layer.entity->SetShader(layer.shader);
    return layer.shader->IsValid();
}

} // namespace

std::shared_ptr<IEntity> KestCompositorService::CreateSkybox() {
    std::shared_ptr<IMesh> cube = backend->CreateCube();
    std::shared_ptr<IShader> shader = MakeShader(*backend, "Skybox", kSkyboxShader);
    const std::vector<uint8_t> cubeMap = MakeSkyboxCubeMap();
    shader->SetTexture(backend->CreateTextureFromMemory("skybox.dds", cubeMap.data(),
                                                        static_cast<uint32_t>(cubeMap.size())));
    std::shared_ptr<IEntity> skybox = backend->CreateEntity();
    skybox->SetMesh(cube);
    skybox->SetShader(shader);
    return skybox;
}

void KestCompositorService::DrawEye(IRenderTexture& target, IEntity& entity, bool useFade) {
    target.BindTarget();
    eyeCamera->Bind();
    backend->EnableAlphaBlending();
    // Every layer is drawn over everything before it: nothing it draws may hide behind an earlier layer.
    target.ClearDepth();
    entity.SetAlpha(useFade ? static_cast<float>(contentFade) : 1.0f);
    entity.Draw();
    backend->DisableAlphaBlending();
}

void KestCompositorService::DrawClientLayers(const std::vector<ClientLayer>& layers, const Quaternion& head,
                                             EyeLayer& left, EyeLayer& right) {
    for (const ClientLayer& layer : layers) {
        CompositorClientData& client = *layer.client;
        // The left eye's frame orientation serves both eyes.
        const Quaternion q = layer.inWorld
                                 ? ReprojectionQuaternion(client.GetFrameOrientation(EKXR_Eye::Left), head)
                                 : kIdentityQuaternion;
        eyeCamera->SetOrientation(q.x, q.y, q.z, q.w);
        left.shader->SetTexture(client.GetEyeTexture(EKXR_Eye::Left));
        right.shader->SetTexture(client.GetEyeTexture(EKXR_Eye::Right));
        DrawEye(*left.target, *left.entity, true);
        DrawEye(*right.target, *right.entity, true);
    }
}

// Lock rules: the registry's operations (Snapshot) run without the context lock, and a registration makes its
// client's state, which takes the context lock, without the registry's mutex: the two never nest. The context
// lock is held for a turn's drawing only: Present and EndFrame take it themselves for what they do on the
// context and wait for the display without it, so that a registering client waits for one turn's drawing at
// most.
void KestCompositorService::RenderThreadMain(std::promise<bool> attached) {
    const bool windowReady = AttachWindowToHmd();
    // The eyes are laid out before start-up goes on, so that every client texture gets the eye size.
    if (windowReady) {
        if (backend->IsPortraitDisplay()) {
            SetupEyesTopBottom();
        } else {
            SetupEyesSideBySide();
        }
    }
    attached.set_value(windowReady);
    if (!windowReady) {
        return;
    }

    std::unique_lock contextLock(backend->ContextLock());
    calibrationActive.store(false);
    std::shared_ptr<IEntity> skybox = CreateSkybox();
    DistortionPass leftDistortion =
        MakeDistortionPass(*backend, EKXR_Eye::Left, eyeViewRect, eyeWidth, eyeHeight);
    DistortionPass rightDistortion =
        MakeDistortionPass(*backend, EKXR_Eye::Right, eyeViewRect, eyeWidth, eyeHeight);
    EyeLayer left;
    EyeLayer right;
    if (!MakeEyeLayer(*backend, eyeCamera, leftDistortion.target, left)) {
        Log(LogLevel::Error, "Invalid left eye shader", 0);
        return;
    }
    if (!MakeEyeLayer(*backend, eyeCamera, rightDistortion.target, right)) {
        Log(LogLevel::Error, "Invalid right eye shader", 0);
        return;
    }
    // Published once built: the command handlers start it from their threads.
    calibrator = MakeCalibrator(backend.get(), headset, leftDistortion.target, rightDistortion.target);
    publishedCalibrator.store(calibrator.get(), std::memory_order_release);
    backend->SetClearColor(float4(0.0f, 0.0f, 0.0f, 1.0f));
    backend->SetVSync(true);
    backend->InitializeText(float2(1.0f, 1.0f), 25.0f, "Verdana");
    backend->SetVsyncCallback(VsyncCallback{&clients});
    contextLock.unlock();
    // Stale clients are dropped beside the loop, on time however long a turn takes.
    auto staleSweep = std::make_unique<StaleClientSweep>(clients, *backend);

    while (running.load()) {
        if (!backend->PumpMessages()) {
            running.store(false);
            break;
        }
        const bool idle = calibrator ? calibrator->IsIdle() : true;
        const int64_t now = SteadyNow();
        const float dt = static_cast<float>(now - lastFrameTime) / 1e9f;
        lastFrameTime = now;

        ClientList snapshot = clients.Snapshot();
        const std::shared_ptr<CompositorClientData> current = CurrentClient(snapshot);

        contextLock.lock();
        // Every client that is drawn takes in its newest frame: the current one and every other layer. Their
        // records' locks and their keys are waited for together at most one budget a turn.
        const ClientWaitBudget waits(SteadyNow());
        for (const auto& client : ClientsTakingFrames(snapshot)) {
            client->CheckFrames(waits);
        }
        const bool fresh = current && idle && FrameIsFresh(now, current->GetFrameTimestamp(EKXR_Eye::Right));
        contentFade = StepContentFade(contentFade, fresh, dt);

        HeadsetPose pose{};
        headset->GetHeadPose(pose);
        const Quaternion head{pose.orientation.x, pose.orientation.y, pose.orientation.z, pose.orientation.w};

        left.target->BindTarget();
        left.target->Clear();
        right.target->BindTarget();
        right.target->Clear();
        if (contentFade < 1.0) {
            eyeCamera->SetOrientation(head.x, head.y, head.z, head.w);
            DrawEye(*left.target, *skybox, false);
            DrawEye(*right.target, *skybox, false);
        }
        const TurnLayers layers = PlanTurnLayers(snapshot, contentFade > 0.0 && idle);
        DrawClientLayers(layers.underScene, head, left, right);
        if (calibrationActive.load() && calibrator) {
            calibrator->Update(dt);
            if (!calibrator->Draw()) {
                calibrationActive.store(false);
                // A start that came in while the scene was ending was answered with success: keep it.
                if (calibrator->IsRequested()) {
                    calibrationActive.store(true);
                }
            }
        }
        DrawClientLayers(layers.overScene, head, left, right);

        backend->BindBackBuffer();
        backend->Clear();
        eyeCamera->SetOrientation(0.0f, 0.0f, 0.0f, 1.0f);
        eyeCamera->BindConstants();
        leftViewport->Bind();
        leftDistortion.entity->Draw();
        rightViewport->Bind();
        rightDistortion.entity->Draw();

        backend->BindBackBuffer();
        backend->ClearDepth();
        backend->EnableAlphaBlending();
        backend->DrawText(overlayText + overlayTextTail);
        backend->DisableAlphaBlending();
        backend->Flush();
        contextLock.unlock();
        backend->Present();
        if (endFrameAfterPresent.load()) {
            backend->EndFrame();
        }

        // Stale clients were dropped by the sweep meanwhile; the textures of those this snapshot still holds
        // go with it, under the context lock.
        contextLock.lock();
        snapshot.clear();
        staleSweep->ReleaseDropped();
        contextLock.unlock();
    }

    // No client is made from here on, and the ones there are go before the backend.
    staleSweep.reset();
    clients.Close();
    clients.RemoveAll();
    contextLock.lock();
    skybox.reset();
    left = {};
    right = {};
    leftDistortion = {};
    rightDistortion = {};
    contextLock.unlock();
    headset->StopCalibration();
    backend->Shutdown();
}

} // namespace Kest
