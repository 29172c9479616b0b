// The Direct3D 11 extended-mode backend: a window covering the headset monitor, a device with a swap chain on
// it, a depth-stencil buffer and an alpha-blend state, presented with vertical sync.
//
// Threads: the thread that calls Initialize owns the window; it pumps the messages, presents and calls
// Shutdown. The immediate context is shared with other threads only under ContextLock().
#pragma once

#include "IRenderingBackend.h"
#include "SavedRenderState.h"

#include <set>
#include <string>

#include <windows.h>
#include <d3d11.h>

namespace Toolkit {
class SpriteFont;
class SpriteBatch;
} // namespace Toolkit

namespace Kest {

// Deletes the toolkit's font and sprite batch where their classes are complete (Backend_D3D_Text.cpp), so
// that this header needs only their names.
struct SpriteFontDeleter {
    void operator()(Toolkit::SpriteFont* font) const;
};
struct SpriteBatchDeleter {
    void operator()(Toolkit::SpriteBatch* batch) const;
};

class Backend_D3D : public IRenderingBackend {
public:
    // Sets fields only: no window, device or file access.
    Backend_D3D();
    // Deletes the sprite batch, then the font. Releases no Direct3D object and destroys no window: that is
    // Shutdown's work.
    ~Backend_D3D() override;

    Backend_D3D(const Backend_D3D&) = delete;
    Backend_D3D& operator=(const Backend_D3D&) = delete;

    void SetWindowless(bool windowless) override;
    void SetDepthBufferEnabled(bool enabled) override;
    int FindDisplay(std::string displayName) override;
    int Initialize(std::string name) override;
    IntRect GetResolution() override;
    bool IsPortraitDisplay() override;
    // Releases what Initialize made, once: a later call, or one before Initialize succeeded, does nothing.
    int Shutdown() override;
    bool PumpMessages() override;
    int SaveRenderState() override;
    int RestoreRenderState() override;
    void EnableAlphaBlending() override;
    void DisableAlphaBlending() override;
    bool BindBackBuffer() override;
    void SetClearColor(const float4& rgba) override;
    bool Clear() override;
    void ClearDepth() override;
    void Flush() override;
    bool Present() override;
    bool SetVSync(bool on) override;
    bool EndFrame() override;
    bool WaitForVsync() override;
    void SetVsyncCallback(std::function<void()> callback) override;
    bool AdoptDevice(ID3D11DeviceChild* resource) override;
    void AddCircle(float radius, int segments, int offset) override;
    void AddRing(float radius1, float radius2, int segments, int offset) override;
    std::shared_ptr<ITexture> CreateTextureFromMemory(std::string name, const void* bytes,
                                                      uint32_t size) override;
    std::shared_ptr<ITexture> CreateTextureFromFile(std::string relativePath) override;
    std::shared_ptr<ITexture> CreateTextureFromResource(ID3D11Texture2D* texture) override;
    std::shared_ptr<IRenderTexture> CreateRenderTexture(int width, int height, bool shared,
                                                        std::string name) override;
    std::shared_ptr<IRenderTexture> OpenSharedRenderTexture(std::string name, int unused) override;
    std::shared_ptr<IShader> CreateShader(std::string name, const char* hlsl, uint32_t length) override;
    std::shared_ptr<IShader> LoadShader(std::string name) override;
    std::shared_ptr<IEntity> CreateEntity() override;
    std::shared_ptr<IMesh> CreateEmptyMesh() override;
    std::shared_ptr<IMesh> CreateUnitQuad() override;
    std::shared_ptr<IMesh> CreateCircleMesh() override;
    std::shared_ptr<IMesh> CreateRingMesh() override;
    std::shared_ptr<IMesh> CreateQuad(const float4& uvRect) override;
    std::shared_ptr<IMesh> CreateScreenQuad(std::shared_ptr<ICamera> camera, const float4& uvRect) override;
    std::shared_ptr<IMesh> CreateFullScreenQuad(std::shared_ptr<ICamera> camera) override;
    std::shared_ptr<IMesh> CreateCube() override;
    std::shared_ptr<IMesh> CreateMesh(std::vector<Vertex> vertices, std::vector<uint32_t> indices) override;
    std::shared_ptr<IMesh> CreateOctagon() override;
    std::shared_ptr<IMesh> CreateDiscsOnCircle(bool divideY, float aspect, int discCount, int segments,
                                               float discRadius, float circleRadius, float centreX,
                                               float centreY) override;
    std::shared_ptr<IMesh> CreateCircleTrail(const float3& direction, int count, float radius,
                                             float segments) override;
    std::shared_ptr<IMesh> CreateConcentricSquares(const float2& centre, float size) override;
    std::shared_ptr<ICamera> CreateCameraWithProjection(std::shared_ptr<IViewport> viewport,
                                                        glm::mat4 projection) override;
    std::shared_ptr<ICamera> CreateCamera(std::shared_ptr<IViewport> viewport) override;
    std::shared_ptr<IViewport> CreateViewport() override;
    float2 GetMousePosition() override;
    bool IsMouseButtonDown() override;
    bool ConsumeMouseClick() override;
    bool HasMouseDragged() override;
    bool IsMouseReleased() override;
    uint32_t GetClickedPixelColor() override;
    void InitializeText(float2 position, float size, std::string fontName) override;
    void DrawText(std::string text) override;
    void DrawTextList() override;
    ContextMutex& ContextLock() override;

protected:
    // The steps of Initialize and Shutdown, called through the virtual table so that a backend that drives
    // the headset display another way replaces only these.
    virtual int CreateWin32Window();
    virtual int InitializeDevice();
    virtual int InitializeBackBuffer();
    virtual int InitializeDepthBuffer();
    virtual int InitializeBlendState();
    virtual int DestroyDirect3D();
    virtual int DestroyWin32Window();

    // Draws one text centred on position; toolkit errors drop the text and are logged once per message.
    void DrawCentredText(const std::string& text, float2 position);
    void ReportTextError(const std::string& what);
    // Releases the references a capture took and forgets it.
    void ReleaseSavedRenderState();

    bool windowless = false;
    bool depthEnabled = true;
    int32_t syncInterval = 1;
    bool initialized = false;
    bool mouseDown = false;
    HANDLE vsyncTimer = nullptr;
    int64_t timerDueTime = 0;
    std::vector<Vertex> circleVertices;
    std::vector<uint32_t> circleIndices;
    std::vector<Vertex> ringVertices;
    std::vector<uint32_t> ringIndices;
    std::vector<float2> textPositions;
    std::vector<std::string> texts;
    int32_t width = 0;
    int32_t height = 0;
    float4 clearColor{0.0f, 0.0f, 0.0f, 0.0f};
    std::wstring windowClassName;
    std::wstring windowTitle;
    HWND hwnd = nullptr;
    IDXGIAdapter* adapter = nullptr;
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    IDXGISwapChain* swapChain = nullptr;
    // The output that shows the swap chain; null when it cannot be told, and then presents are not waited
    // for.
    IDXGIOutput* swapChainOutput = nullptr;
    ID3D11RenderTargetView* backBufferView = nullptr;
    ID3D11Texture2D* depthTexture = nullptr;
    ID3D11DepthStencilState* depthStencilState = nullptr;
    ID3D11DepthStencilView* depthStencilView = nullptr;
    ID3D11BlendState* blendState = nullptr;
    bool running = true;
    bool stateSaved = false;
    SavedRenderState savedRenderState{};
    HDC windowDC = nullptr;
    float2 mousePosition{0.0f, 0.0f};
    bool mouseClicked = false;
    bool mouseDragged = false;
    bool mouseReleased = false;
    uint32_t clickedColor = 0;
    std::unique_ptr<Toolkit::SpriteFont, SpriteFontDeleter> font;
    float2 textPosition{0.0f, 0.0f};
    // Declared after the font, so it goes first.
    std::unique_ptr<Toolkit::SpriteBatch, SpriteBatchDeleter> spriteBatch;
    std::set<std::string> reportedTextErrors;

    ContextMutex contextLock;

    friend LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    friend bool HandleMouseMessage(Backend_D3D* backend, const MSG& message);
};

// The window procedure of the backend's window class.
LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Takes every mouse message of the window (which is then neither translated nor dispatched); always true.
bool HandleMouseMessage(Backend_D3D* backend, const MSG& message);

} // namespace Kest
