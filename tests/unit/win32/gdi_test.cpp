#include "test_window.h"

namespace kest::test {
namespace {

TEST(Gdi, GetPixelReadsWhatWasDrawnInTheWindowAndOnTheScreen) {
    RequireDisplay();
    Recorder recorder;
    // Away from the corner where other tests' windows open, so that nothing covers it.
    const int left = 1800;
    const int top = 960;
    HWND window = MakeWindow(recorder, L"Kest pixels", left, top, 64, 64);
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOW);
    HDC dc = GetDC(window);
    ASSERT_NE(dc, nullptr);

    XUser user;
    Display* display = user.display();
    const Window xwindow = kest::platform::X11WindowOf(window);
    XWindowAttributes attributes{};
    ASSERT_NE(XGetWindowAttributes(display, xwindow, &attributes), 0);
    ASSERT_EQ(attributes.visual->red_mask, 0xFF0000u) << "the test expects a 24-bit TrueColor screen";
    GC gc = XCreateGC(display, xwindow, 0, nullptr);
    XSetForeground(display, gc, 0x123456); // red 0x12, green 0x34, blue 0x56
    XFillRectangle(display, xwindow, gc, 0, 0, 64, 64);
    XFreeGC(display, gc);
    XSync(display, False);

    EXPECT_EQ(GetPixel(dc, 5, 7), RGB(0x12, 0x34, 0x56));
    EXPECT_EQ(GetPixel(dc, 63, 63), RGB(0x12, 0x34, 0x56));
    for (auto [x, y] : {std::pair{64, 0}, {0, 64}, {-1, 0}, {0, -1}}) {
        EXPECT_EQ(GetPixel(dc, x, y), CLR_INVALID) << x << "," << y;
    }

    // The screen's context reads the same pixel where the window is, unless a window manager moved it.
    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    Window child = 0;
    int screenX = 0;
    int screenY = 0;
    XTranslateCoordinates(display, xwindow, DefaultRootWindow(display), 5, 7, &screenX, &screenY, &child);
    EXPECT_EQ(GetPixel(screen, screenX, screenY), RGB(0x12, 0x34, 0x56));
    EXPECT_EQ(GetPixel(screen, -1, 0), CLR_INVALID);
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
    EXPECT_EQ(GetPixel(screen, screenX, screenY), CLR_INVALID);

    ShowWindow(window, SW_HIDE);
    EXPECT_EQ(GetPixel(dc, 5, 7), CLR_INVALID) << "a hidden window has no pixels";
    DestroyWindow(window);
    EXPECT_EQ(GetPixel(dc, 5, 7), CLR_INVALID);
    EXPECT_EQ(GetPixel(reinterpret_cast<HDC>(0xBAD0), 0, 0), CLR_INVALID);
    EXPECT_EQ(GetDC(window), nullptr);
}

} // namespace
} // namespace kest::test
