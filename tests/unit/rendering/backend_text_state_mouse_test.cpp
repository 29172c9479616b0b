// The backend's overlay text, its capture and return of the context's bindings, and its mouse state.
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <string>

#include "SpriteFont.h"
#include "com_holder.h"
#include "pixels.h"
#include "scoped_setting.h"
#include "test_backend.h"
#include "validation_guard.h"
#include "wide_text.h"

#include "../../../src/RuntimeCommon/ExePath.h"

namespace {

// Counts matches that may overlap, because each search resumes one character after the previous
// match: Count("aaa", "aa") is 2.
size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// Each test starts from a backend initialized as "Text View", and it must shut down with
// BACKEND_OK and leave no validation messages behind.
class BackendTextTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(backend.Initialize("Text View"), Kest::BACKEND_OK); }
    void TearDown() override {
        EXPECT_EQ(backend.Shutdown(), Kest::BACKEND_OK);
        ExpectNoValidationMessages();
    }

    // Clears the back buffer to opaque black, so any pixel that is not black came from the text.
    // It then draws with alpha blending switched on only around DrawText, and reads back
    // swap-chain buffer 0.
    Image DrawnImage(const std::string& text) {
        backend.SetClearColor(Kest::float4(0.0f, 0.0f, 0.0f, 1.0f));
        backend.BindBackBuffer();
        backend.Clear();
        backend.EnableAlphaBlending();
        backend.DrawText(text);
        backend.DisableAlphaBlending();
        Com<ID3D11Texture2D> buffer;
        // GetBuffer adds a reference, which the Com holder gives back when this function returns.
        EXPECT_EQ(backend.swapChain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&buffer)),
                  S_OK);
        return ReadImage(backend.device, backend.context, buffer);
    }

    // The test loads this file itself so that it can measure the string with the same glyph
    // metrics and work out the box the text should fill.
    static std::string FontPath() { return Kest::GetExePath(false) + "assets/TrebuchetMS.spritefont"; }

    TestBackend backend;
};

TEST_F(BackendTextTest, TextIsWhiteAndCentredOnTheTextPosition) {
    backend.InitializeText(Kest::float2(1, 1), 25.0f, "Verdana");
    const Image image = DrawnImage("Hello");

    // The box the font measures, centred on (675, 654.5454) of the 1280 x 720 viewport.
    Toolkit::SpriteFont font(backend.device, Wide(FontPath()).c_str());
    const Toolkit::SpriteFloat4 size = font.MeasureString(L"Hello");
    // The box is centred on the text position: a measured width of 60 would put its left edge at
    // 675 - 30 = 645.
    const float left = 675.0f - size.x / 2;
    const float top = 654.5454f - size.y / 2;
    size_t lit = 0;
    for (UINT y = 0; y < image.height; ++y) {
        for (UINT x = 0; x < image.width; ++x) {
            const Rgba pixel = image.At(x, y);
            if (pixel.r == 0 && pixel.g == 0 && pixel.b == 0) {
                continue;
            }
            ++lit;
            // Blended onto black, white text gives equal channels at every coverage level: grey at
            // the edges and white inside.
            EXPECT_TRUE(pixel.r == pixel.g && pixel.g == pixel.b) << x << "," << y; // white, by coverage
            // The one-pixel slack on the left and top lets a pixel that straddles the box edge
            // count as inside.
            EXPECT_TRUE(x + 1 >= left && x <= left + size.x && y + 1 >= top && y <= top + size.y)
                << "lit outside the text's box at " << x << "," << y;
        }
    }
    // Requiring more than 50 lit pixels keeps the test from passing when nothing was drawn at all.
    EXPECT_GT(lit, 50u);
    EXPECT_EQ(DrawnImage("").At(675, 654), (Rgba{0, 0, 0, 255})); // nothing visible, yet Begin and End ran
}

TEST_F(BackendTextTest, DrawingErrorsDropTheTextAndAreLoggedOnce) {
    backend.InitializeText(Kest::float2(1, 1), 25.0f, "Verdana");
    backend.BindBackBuffer();
    // Binding zero viewports makes the text batch fail when it draws.
    backend.context->RSSetViewports(0, nullptr);
    testing::internal::CaptureStderr();
    backend.DrawText("Hello");
    backend.DrawText("Hello");
    const std::string errors = testing::internal::GetCapturedStderr();
    // Two failing draws must produce exactly one message, so the backend reports a repeated error
    // only once.
    EXPECT_EQ(Count(errors, "Could not draw text: No viewport is set"), 1u) << errors;

    // The pair the failed End left open went with its batch: the next text draws.
    const D3D11_VIEWPORT viewport{0, 0, 1280, 720, 0, 1};
    backend.context->RSSetViewports(1, &viewport);
    const Image image = DrawnImage("Hello");
    size_t lit = 0;
    // This window around the text position (675, 654) is enough to show that the text draws again.
    for (UINT y = 630; y < 680; ++y) {
        for (UINT x = 600; x < 750; ++x) {
            lit += image.At(x, y).r > 0 ? 1 : 0;
        }
    }
    EXPECT_GT(lit, 50u);
}

TEST_F(BackendTextTest, AFontThatDoesNotLoadLeavesTheBackendWithoutText) {
    testing::internal::CaptureStderr();
    {
        // The simulated CreateTexture2D failure holds only inside this block, so only the font
        // load sees it.
        ScopedSetting failing("KEST_SIM_D3D11_FAIL", "CreateTexture2D");
        backend.InitializeText(Kest::float2(1, 1), 25.0f, "Verdana");
    }
    const std::string errors = testing::internal::GetCapturedStderr();
    // 80004005 is the standard value of E_FAIL. The message must appear exactly once.
    EXPECT_EQ(Count(errors, "Could not load the sprite font " + Kest::GetExePath(false) +
                                "assets\\TrebuchetMS.spritefont: Failure with HRESULT of 80004005"),
              1u)
        << errors;
    const Image image = DrawnImage("Hello");
    // Without a font, DrawText leaves the text position at the black clear colour.
    EXPECT_EQ(image.At(675, 654), (Rgba{0, 0, 0, 255}));
    backend.DrawTextList(); // the lists are empty; nothing to draw either way
}

TEST_F(BackendTextTest, SavedBindingsAndTheirReferencesComeBack) {
    ID3D11DeviceContext* context = backend.context;
    D3D11_BUFFER_DESC desc{
        256, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER | D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
    Com<ID3D11Buffer> buffer;
    ASSERT_EQ(backend.device->CreateBuffer(&desc, nullptr, &buffer), S_OK);
    ID3D11Buffer* buffers[] = {buffer};
    const UINT stride = 36;
    const UINT offset = 8;
    context->IASetVertexBuffers(0, 1, buffers, &stride, &offset);
    context->VSSetConstantBuffers(3, 1, buffers);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    const D3D11_VIEWPORT viewports[2] = {{0, 0, 10, 20, 0, 1}, {5, 5, 30, 40, 0, 1}};
    context->RSSetViewports(2, viewports);
    // AddRef followed by Release leaves the count unchanged and returns it, so the lambda reads
    // the current reference count.
    auto references = [&] {
        buffer->AddRef();
        return buffer->Release();
    };
    // Baseline count. Matching it later shows that the capture released every reference it took.
    const ULONG before = references();

    EXPECT_EQ(backend.SaveRenderState(), Kest::BACKEND_OK);
    // Only one capture can be held at a time. A restore uses it up, which is why a second restore
    // reports NO_SAVED_STATE.
    EXPECT_EQ(backend.SaveRenderState(), Kest::STATE_ALREADY_SAVED);
    // ClearState unbinds everything, so whatever is bound after the restore must have come from
    // the capture.
    context->ClearState();
    EXPECT_EQ(backend.RestoreRenderState(), Kest::BACKEND_OK);
    EXPECT_EQ(backend.RestoreRenderState(), Kest::NO_SAVED_STATE);

    Com<ID3D11Buffer> bound;
    UINT boundStride = 0;
    UINT boundOffset = 0;
    // The Get calls add references to bound and constants. Those are reset before the count is
    // compared.
    context->IAGetVertexBuffers(0, 1, &bound, &boundStride, &boundOffset);
    EXPECT_EQ(bound.get(), buffer.get());
    EXPECT_EQ(boundStride, stride);
    EXPECT_EQ(boundOffset, offset);
    Com<ID3D11Buffer> constants;
    context->VSGetConstantBuffers(3, 1, &constants);
    EXPECT_EQ(constants.get(), buffer.get());
    D3D11_PRIMITIVE_TOPOLOGY topology{};
    context->IAGetPrimitiveTopology(&topology);
    EXPECT_EQ(topology, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    // count goes in as the array's capacity and comes back as the number of bound viewports, which
    // is the two set above.
    UINT count = 16;
    D3D11_VIEWPORT read[16];
    context->RSGetViewports(&count, read);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(read[1].Width, 30.0f);
    bound.Reset();
    constants.Reset();
    EXPECT_EQ(references(), before);

    // A capture never restored is released by Shutdown.
    EXPECT_EQ(backend.SaveRenderState(), Kest::BACKEND_OK);
    EXPECT_EQ(backend.Shutdown(), Kest::BACKEND_OK);
    // The count is back at the baseline only if Shutdown dropped the references held by the
    // capture.
    EXPECT_EQ(references(), before);
}

// Without Initialize there is no context to capture, and no capture exists for Restore to return.
TEST(BackendRenderState, NothingToCaptureWithoutAContext) {
    TestBackend backend;
    EXPECT_EQ(backend.SaveRenderState(), Kest::NOT_INITIALIZED);
    EXPECT_EQ(backend.RestoreRenderState(), Kest::NO_SAVED_STATE);
}

// Only the message and lParam are filled in. MAKELPARAM puts x in the low 16 bits and y in the
// high 16 bits.
MSG Mouse(UINT message, int x, int y) {
    MSG msg{};
    msg.message = message;
    msg.lParam = MAKELPARAM(x, y);
    return msg;
}

TEST(BackendMouse, PressDragAndRelease) {
    TestBackend backend;
    // The right button is reported as handled, but it leaves the button, click and position state
    // untouched.
    EXPECT_TRUE(Kest::HandleMouseMessage(&backend, Mouse(WM_RBUTTONDOWN, 5, 5)));
    EXPECT_FALSE(backend.IsMouseButtonDown());
    EXPECT_FALSE(backend.ConsumeMouseClick());
    EXPECT_EQ(backend.GetMousePosition(), Kest::float2(0, 0));

    Kest::HandleMouseMessage(&backend, Mouse(WM_MOUSEMOVE, 1, 1)); // button up: ignored
    Kest::HandleMouseMessage(&backend, Mouse(WM_LBUTTONDOWN, 100, 50));
    EXPECT_TRUE(backend.IsMouseButtonDown());
    EXPECT_EQ(backend.GetMousePosition(), Kest::float2(100, 50));
    Kest::HandleMouseMessage(&backend, Mouse(WM_MOUSEMOVE, 120, 60));
    EXPECT_TRUE(backend.HasMouseDragged());
    Kest::HandleMouseMessage(&backend, Mouse(WM_LBUTTONUP, 130, 70));
    // Releasing the button keeps the last move position (120, 60), not the release point (130,
    // 70).
    EXPECT_EQ(backend.GetMousePosition(), Kest::float2(120, 60));
    EXPECT_FALSE(backend.IsMouseButtonDown());
    EXPECT_FALSE(backend.HasMouseDragged());
    EXPECT_TRUE(backend.IsMouseReleased());
    // A click can be consumed only once. IsMouseReleased stays true afterwards, until the next
    // press.
    EXPECT_TRUE(backend.ConsumeMouseClick());
    EXPECT_FALSE(backend.ConsumeMouseClick());
    EXPECT_TRUE(backend.IsMouseReleased());
    // Client coordinates are signed 16-bit halves.
    Kest::HandleMouseMessage(&backend, Mouse(WM_LBUTTONDOWN, -3, -4));
    EXPECT_EQ(backend.GetMousePosition(), Kest::float2(-3, -4));
    // A new press clears the released state.
    EXPECT_FALSE(backend.IsMouseReleased());
}

TEST_F(BackendTextTest, AClickTakesTheColourOfThePresentedPixel) {
    backend.SetClearColor(Kest::float4(0.0f, 0.5f, 1.0f, 1.0f));
    backend.BindBackBuffer();
    backend.Clear();
    // The clear colour (0, 0.5, 1) is presented first, so the clicked pixel has a known colour.
    ASSERT_TRUE(backend.Present());
    ASSERT_TRUE(PostMessageW(backend.hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 50)));
    // The posted message reaches the mouse handling only when the pump dispatches it.
    EXPECT_TRUE(backend.PumpMessages());
    EXPECT_TRUE(backend.ConsumeMouseClick());
    const COLORREF colour = backend.GetClickedPixelColor();
    EXPECT_EQ(GetRValue(colour), 0);
    // 0.5 scales to 127.5, which may be stored as 127 or 128, so the check allows one step either
    // way.
    EXPECT_NEAR(GetGValue(colour), 128, 1);
    EXPECT_EQ(GetBValue(colour), 255);
    ASSERT_TRUE(PostMessageW(backend.hwnd, WM_LBUTTONUP, 0, MAKELPARAM(100, 50)));
    EXPECT_TRUE(backend.PumpMessages());
}

} // namespace
