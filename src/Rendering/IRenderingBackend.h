// The rendering backend that the compositor service draws and presents through. Operations that return an
// int return an EBackendResult (0 success).
#pragma once

#include "BackendResult.h"
#include "ContextMutex.h"
#include "RenderingTypes.h"
#include "SceneInterfaces.h"
#include "Vertex.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <d3d11.h>
#include <glm/mat4x4.hpp>

namespace Kest {

class IRenderingBackend {
public:
    virtual ~IRenderingBackend() = default;

    virtual bool IsDirectMode() { return false; }
    virtual int EnableDirectMode() { return DIRECT_MODE_UNSUPPORTED; }
    virtual int DisableDirectMode() { return DIRECT_MODE_UNSUPPORTED; }
    virtual void SetWindowless(bool windowless) = 0;
    virtual void SetDepthBufferEnabled(bool enabled) = 0;
    virtual int FindDisplay(std::string displayName) = 0;
    // Makes the output (window, device, swap chain, states). The window belongs to the calling thread, which
    // must then pump its messages, present and shut the backend down.
    virtual int Initialize(std::string name) = 0;
    virtual IntRect GetResolution() = 0;
    virtual bool IsPortraitDisplay() = 0;
    virtual int Shutdown() = 0;
    // False once the window was closed or Escape was pressed in it.
    virtual bool PumpMessages() = 0;
    virtual int SaveRenderState() = 0;
    virtual int RestoreRenderState() = 0;
    virtual void EnableAlphaBlending() = 0;
    virtual void DisableAlphaBlending() = 0;
    virtual bool BindBackBuffer() = 0;
    virtual void SetClearColor(const float4& rgba) = 0;
    virtual bool Clear() = 0;
    virtual void ClearDepth() = 0;
    virtual void Flush() = 0;
    // Present and EndFrame are called without the context lock: each takes it itself for the moments it uses
    // the immediate context, and waits for the display without it.
    virtual bool Present() = 0;
    virtual bool SetVSync(bool on) = 0;
    virtual bool EndFrame() = 0;
    virtual bool WaitForVsync() = 0;
    virtual void SetVsyncCallback(std::function<void()> callback) = 0;
    virtual bool AdoptDevice(ID3D11DeviceChild* resource) = 0;
    virtual void AddCircle(float radius, int segments, int offset) = 0;
    virtual void AddRing(float radius1, float radius2, int segments, int offset) = 0;
    virtual std::shared_ptr<ITexture> CreateTextureFromMemory(std::string name, const void* bytes,
                                                              uint32_t size) = 0;
    virtual std::shared_ptr<ITexture> CreateTextureFromFile(std::string relativePath) = 0;
    virtual std::shared_ptr<ITexture> CreateTextureFromResource(ID3D11Texture2D* texture) = 0;
    virtual std::shared_ptr<IRenderTexture> CreateRenderTexture(int width, int height, bool shared,
                                                                std::string name) = 0;
    virtual std::shared_ptr<IRenderTexture> OpenSharedRenderTexture(std::string name, int unused) = 0;
    // length counts the bytes handed over, the terminating zero included when there is one.
    virtual std::shared_ptr<IShader> CreateShader(std::string name, const char* hlsl, uint32_t length) = 0;
    virtual std::shared_ptr<IShader> LoadShader(std::string name) = 0;
    virtual std::shared_ptr<IEntity> CreateEntity() = 0;
    virtual std::shared_ptr<IMesh> CreateEmptyMesh() = 0;
    virtual std::shared_ptr<IMesh> CreateUnitQuad() = 0;
    virtual std::shared_ptr<IMesh> CreateCircleMesh() = 0;
    virtual std::shared_ptr<IMesh> CreateRingMesh() = 0;
    virtual std::shared_ptr<IMesh> CreateQuad(const float4& uvRect) = 0;
    virtual std::shared_ptr<IMesh> CreateScreenQuad(std::shared_ptr<ICamera> camera,
                                                    const float4& uvRect) = 0;
    virtual std::shared_ptr<IMesh> CreateFullScreenQuad(std::shared_ptr<ICamera> camera) = 0;
    virtual std::shared_ptr<IMesh> CreateCube() = 0;
    virtual std::shared_ptr<IMesh> CreateMesh(std::vector<Vertex> vertices,
                                              std::vector<uint32_t> indices) = 0;
    virtual std::shared_ptr<IMesh> CreateOctagon() = 0;
    virtual std::shared_ptr<IMesh> CreateDiscsOnCircle(bool divideY, float aspect, int discCount,
                                                       int segments, float discRadius, float circleRadius,
                                                       float centreX, float centreY) = 0;
    virtual std::shared_ptr<IMesh> CreateCircleTrail(const float3& direction, int count, float radius,
                                                     float segments) = 0;
    virtual std::shared_ptr<IMesh> CreateConcentricSquares(const float2& centre, float size) = 0;
    virtual std::shared_ptr<ICamera> CreateCameraWithProjection(std::shared_ptr<IViewport> viewport,
                                                                glm::mat4 projection) = 0;
    virtual std::shared_ptr<ICamera> CreateCamera(std::shared_ptr<IViewport> viewport) = 0;
    virtual std::shared_ptr<IViewport> CreateViewport() = 0;
    virtual float2 GetMousePosition() = 0;
    virtual bool IsMouseButtonDown() = 0;
    virtual bool ConsumeMouseClick() = 0;
    virtual bool HasMouseDragged() = 0;
    virtual bool IsMouseReleased() = 0;
    virtual uint32_t GetClickedPixelColor() = 0;
    virtual void InitializeText(float2 position, float size, std::string fontName) = 0;
    virtual void DrawText(std::string text) = 0;
    virtual void DrawTextList() = 0;

    // The lock of the immediate context, which the render thread and a registering client's endpoint thread
    // share. Whoever uses the context (drawing a frame, creating or clearing textures) holds it. Lock order:
    // the client registry's mutex before this one. IDXGIKeyedMutex::AcquireSync and ReleaseSync of a shared
    // texture take in and publish its pixels on the immediate context, so they too are called under this
    // lock. Creating device objects does not use the immediate context and needs no lock. Waiters get the
    // lock in the order they asked for it.
    virtual ContextMutex& ContextLock() = 0;
};

} // namespace Kest
