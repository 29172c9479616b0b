/*
 * Checks that X events aimed at a window's X11 counterpart come back as window messages. Keys
 * arrive as WM_KEYDOWN and WM_KEYUP with virtual-key codes, plus WM_CHAR where the key types a
 * character, and Alt+F4 arrives as a system key that closes the window. Mouse buttons, motion and
 * the wheel arrive with signed client coordinates. The Input fixture makes and shows one window
 * per test and clears the recorder, then each test injects events, pumps until a last expected
 * message shows up and inspects the first recorded message of each kind.
 */
#include "test_window.h"

#include <X11/keysym.h>

#include <cstdlib>

#include "windowsx.h"

namespace kest::test {
namespace {

class Input : public ::testing::Test {
protected:
    void SetUp() override {
        RequireDisplay();
        window = MakeWindow(recorder);
        ASSERT_NE(window, nullptr);
        ShowWindow(window, SW_SHOW);
        xwindow = kest::platform::X11WindowOf(window);
        // Cleared after showing, so that messages caused by creating and showing the window are
        // not taken for the test's own.
        recorder.seen.clear();
    }
    void TearDown() override {
        // AltF4ClosesTheWindow destroys the window through input, so TearDown destroys it only if
        // it still exists.
        if (IsWindow(window)) {
            DestroyWindow(window);
        }
    }

    Recorder recorder;
    HWND window = nullptr;
    Window xwindow = 0;
    XUser user;
};

TEST_F(Input, EscapeFromXdotoolArrivesAsKeyDownAndTranslates) {
    // xdotool runs as an outside process, so std::system returning nonzero, for example when the
    // tool is absent, fails the test at once.
    const std::string command = "xdotool key --window " + std::to_string(xwindow) + " Escape";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // The release comes after the press, so waiting for WM_KEYUP leaves the press and its
    // character recorded before they are checked.
    ASSERT_TRUE(PumpUntil([&] { return recorder.Saw(WM_KEYUP); }));
    const Seen* down = recorder.First(WM_KEYDOWN);
    ASSERT_NE(down, nullptr);
    EXPECT_EQ(down->wParam, static_cast<WPARAM>(VK_ESCAPE));
    // The low 16 bits of lParam hold the repeat count, which is 1 for a single press.
    EXPECT_EQ(down->lParam & 0xFFFF, 1); // repeat count
    EXPECT_EQ(recorder.First(WM_KEYUP)->wParam, static_cast<WPARAM>(VK_ESCAPE));
    ASSERT_NE(recorder.First(WM_CHAR), nullptr);
    EXPECT_EQ(recorder.First(WM_CHAR)->wParam, 0x1Bu);
}

TEST_F(Input, KeysMapToVirtualKeysAndCharacters) {
    struct Case {
        KeySym symbol;
        unsigned state;
        WPARAM key;
        WPARAM character; // 0: none
    };
    // The virtual key ignores Shift, so XK_a gives 'A' with or without it, while the character
    // follows it: 'a' unshifted, 'A' with ShiftMask. Keys such as Left and F5 type nothing and
    // must produce no WM_CHAR.
    const Case cases[] = {
        {XK_a, 0, 'A', 'a'},          {XK_a, ShiftMask, 'A', 'A'}, {XK_7, 0, '7', '7'},
        {XK_Left, 0, VK_LEFT, 0},     {XK_F5, 0, VK_F5, 0},        {XK_Return, 0, VK_RETURN, '\r'},
        {XK_space, 0, VK_SPACE, ' '},
    };
    for (const Case& c : cases) {
        // Cleared per case so that First finds this case's messages and not a previous case's.
        recorder.seen.clear();
        user.Key(xwindow, c.symbol, true, c.state);
        user.Key(xwindow, c.symbol, false, c.state);
        ASSERT_TRUE(PumpUntil([&] { return recorder.Saw(WM_KEYUP); })) << c.symbol;
        ASSERT_NE(recorder.First(WM_KEYDOWN), nullptr) << c.symbol;
        EXPECT_EQ(recorder.First(WM_KEYDOWN)->wParam, c.key) << c.symbol;
        const Seen* character = recorder.First(WM_CHAR);
        if (c.character == 0) {
            EXPECT_EQ(character, nullptr) << c.symbol;
        } else {
            ASSERT_NE(character, nullptr) << c.symbol;
            EXPECT_EQ(character->wParam, c.character) << c.symbol;
        }
    }
}

TEST_F(Input, AltF4ClosesTheWindow) {
    // Only the press is sent. With Mod1Mask held it must arrive as WM_SYSKEYDOWN, and the close
    // and destroy that follow mean the wait is on the window disappearing, not on a key-up.
    user.Key(xwindow, XK_F4, true, Mod1Mask);
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(window); }));
    const Seen* down = recorder.First(WM_SYSKEYDOWN);
    ASSERT_NE(down, nullptr);
    EXPECT_EQ(down->wParam, static_cast<WPARAM>(VK_F4));
    EXPECT_TRUE(recorder.Saw(WM_CLOSE));
    EXPECT_TRUE(recorder.Saw(WM_DESTROY));
}

TEST_F(Input, MouseMessagesCarrySignedClientCoordinates) {
    user.Button(xwindow, Button1, true, 100, 50);
    // x = -5 lies left of the client area, so this motion checks that negative coordinates
    // survive.
    user.Motion(xwindow, -5, 60);
    // The state lists Button1 as held before the release, yet the WM_LBUTTONUP wParam must no
    // longer carry MK_LBUTTON.
    user.Button(xwindow, Button1, false, 120, 60, Button1Mask);
    user.Button(xwindow, Button3, true, 1, 2);
    // Button 5 is one wheel notch down, expected as WM_MOUSEWHEEL with -WHEEL_DELTA; being sent
    // last, it is what the pump waits for.
    user.Button(xwindow, 5, true, 3, 4);
    ASSERT_TRUE(PumpUntil([&] { return recorder.Saw(WM_MOUSEWHEEL); }));

    const Seen* down = recorder.First(WM_LBUTTONDOWN);
    ASSERT_NE(down, nullptr);
    // GET_X_LPARAM sign-extends the low word, so -5 reads back as -5 rather than 65531.
    EXPECT_EQ(GET_X_LPARAM(down->lParam), 100);
    EXPECT_EQ(GET_Y_LPARAM(down->lParam), 50);
    EXPECT_EQ(down->wParam & MK_LBUTTON, static_cast<WPARAM>(MK_LBUTTON));
    const Seen* move = recorder.First(WM_MOUSEMOVE);
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(GET_X_LPARAM(move->lParam), -5);
    EXPECT_EQ(GET_Y_LPARAM(move->lParam), 60);
    const Seen* up = recorder.First(WM_LBUTTONUP);
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(up->wParam & MK_LBUTTON, 0u);
    EXPECT_TRUE(recorder.Saw(WM_RBUTTONDOWN));
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(recorder.First(WM_MOUSEWHEEL)->wParam), -WHEEL_DELTA);

    // SetCapture returns the previous capture window, and there is none yet.
    EXPECT_EQ(SetCapture(window), nullptr);
    EXPECT_EQ(GetCapture(), window);
    EXPECT_TRUE(ReleaseCapture());
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_TRUE(recorder.Saw(WM_CAPTURECHANGED));
}

} // namespace
} // namespace kest::test
