/*
 * Turns X11 input and window events into Win32-style messages posted to each window's queue.
 * DispatchX11Events drains the pending events under its own mutex, and Route looks up the window
 * for each one. KeyMessage, ButtonMessage or an inline case then packs wParam and lParam the way
 * Win32 does. The last pointer position in screen coordinates sits in two atomics and is stamped
 * on every posted message. keysDown records held keys so that auto-repeat can be flagged. After
 * the connection is lost, each window that WindowsOfQueue(nullptr) returns gets one WM_CLOSE.
 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <atomic>
#include <bitset>

#include "user_state.h"

namespace kest::platform::win32 {

namespace {

// Screen coordinates of the last pointer event, read by LastCursorPosition for each message's pt
// field.
std::atomic<int> cursorX{0};
std::atomic<int> cursorY{0};

UINT VirtualKeyOf(KeySym symbol) {
    // Both cases map to the upper-case letter, since Win32 letter keys are 'A' to 'Z': XK_c gives
    // 'C'.
    if (symbol >= XK_a && symbol <= XK_z) {
        return static_cast<UINT>('A' + (symbol - XK_a));
    }
    if (symbol >= XK_A && symbol <= XK_Z) {
        return static_cast<UINT>('A' + (symbol - XK_A));
    }
    if (symbol >= XK_0 && symbol <= XK_9) {
        return static_cast<UINT>('0' + (symbol - XK_0));
    }
    // F1 to F12 run in the same order in both sets, so XK_F5 gives VK_F1 plus 4, which is VK_F5.
    if (symbol >= XK_F1 && symbol <= XK_F12) {
        return static_cast<UINT>(VK_F1 + (symbol - XK_F1));
    }
    switch (symbol) {
    case XK_Escape:
        return VK_ESCAPE;
    case XK_Return:
        return VK_RETURN;
    // Keypad Enter and the main Enter key send the same virtual key.
    case XK_KP_Enter:
        return VK_RETURN;
    case XK_Tab:
        return VK_TAB;
    case XK_BackSpace:
        return VK_BACK;
    case XK_space:
        return VK_SPACE;
    case XK_Left:
        return VK_LEFT;
    case XK_Up:
        return VK_UP;
    case XK_Right:
        return VK_RIGHT;
    case XK_Down:
        return VK_DOWN;
    case XK_Prior:
        return VK_PRIOR;
    case XK_Next:
        return VK_NEXT;
    case XK_Home:
        return VK_HOME;
    case XK_End:
        return VK_END;
    case XK_Insert:
        return VK_INSERT;
    case XK_Delete:
        return VK_DELETE;
    case XK_Pause:
        return VK_PAUSE;
    // Left and right modifier keys collapse into the one generic virtual key.
    case XK_Shift_L:
    case XK_Shift_R:
        return VK_SHIFT;
    case XK_Control_L:
    case XK_Control_R:
        return VK_CONTROL;
    case XK_Alt_L:
    case XK_Alt_R:
        return VK_MENU;
    // The US layout's punctuation keys (the OEM virtual keys).
    case XK_semicolon:
        return 0xBA;
    case XK_equal:
        return 0xBB;
    case XK_comma:
        return 0xBC;
    case XK_minus:
        return 0xBD;
    case XK_period:
        return 0xBE;
    case XK_slash:
        return 0xBF;
    case XK_grave:
        return 0xC0;
    case XK_bracketleft:
        return 0xDB;
    case XK_backslash:
        return 0xDC;
    case XK_bracketright:
        return 0xDD;
    case XK_apostrophe:
        return 0xDE;
    // Keys not listed give 0, and KeyMessage then posts nothing for them.
    default:
        return 0;
    }
}

// The text a key press types: Latin-1 from Xlib, or a Unicode keysym.
char32_t CharacterOf(XKeyEvent& event) {
    char text[8];
    KeySym symbol = NoSymbol;
    // Unlike XLookupKeysym with index 0, XLookupString applies Shift and the other modifiers, so
    // it yields the typed character.
    const int length = XLookupString(&event, text, sizeof(text), &symbol, nullptr);
    if (length == 1) {
        // The cast through unsigned char keeps Latin-1 bytes positive: 0xE9 becomes U+00E9 and is
        // not sign-extended.
        return static_cast<unsigned char>(text[0]);
    }
    // A Unicode keysym is 0x1000000 plus the code point, so 0x10020AC gives U+20AC; the 0x100
    // floor leaves Latin-1 to the branch above.
    if (symbol >= 0x1000100 && symbol <= 0x110FFFF) {
        return static_cast<char32_t>(symbol - 0x1000000);
    }
    // Keys with no text, or text longer than one byte, carry no character.
    return 0;
}

// X reports the button and modifier state as it was just before the event, so ButtonMessage
// corrects it for the button that changed.
WPARAM MouseKeyState(unsigned int state) {
    WPARAM flags = 0;
    if (state & Button1Mask)
        flags |= MK_LBUTTON;
    if (state & Button2Mask)
        flags |= MK_MBUTTON;
    if (state & Button3Mask)
        flags |= MK_RBUTTON;
    if (state & ShiftMask)
        flags |= MK_SHIFT;
    if (state & ControlMask)
        flags |= MK_CONTROL;
    return flags;
}

WPARAM ButtonFlag(unsigned int button) {
    switch (button) {
    case Button1:
        return MK_LBUTTON;
    case Button2:
        return MK_MBUTTON;
    case Button3:
        return MK_RBUTTON;
    default:
        return 0;
    }
}

LPARAM Point(int x, int y) {
    // The short casts keep negative positions, such as a pointer left of the window, as 16-bit
    // two's complement: x of -5 becomes 0xFFFB in the low word.
    return MAKELPARAM(static_cast<short>(x), static_cast<short>(y));
}

// Keys held down, for the previous-state bit of key messages. Touched only under the dispatch lock.
std::bitset<256> keysDown;

void PostTo(const Window& window, UINT message, WPARAM wParam, LPARAM lParam, char32_t character = 0) {
    QueuedMessage queued;
    // Time and cursor position are read when the message is posted, not taken from the X event.
    queued.msg = MSG{window.handle, message, wParam, lParam, MessageTime(), LastCursorPosition()};
    queued.character = character;
    Post(*window.queue, queued);
}

void KeyMessage(const Window& window, XKeyEvent& event, bool press) {
    // Index 0 ignores Shift, so Shift+a still maps through XK_a to 'A', as a virtual key should.
    const UINT key = VirtualKeyOf(XLookupKeysym(&event, 0));
    if (key == 0) {
        return;
    }
    // Masking to the low byte keeps the index inside the 256-bit set.
    const unsigned code = event.keycode & 0xFF;
    const bool wasDown = keysDown[code];
    keysDown[code] = press;
    // On an Alt release Mod1Mask is still set from before the event, so the release also goes out
    // as a system key.
    const bool alt = (event.state & Mod1Mask) != 0 || key == VK_MENU;
    // Bits 0-15 hold a repeat count of 1 and bits 16-23 the keycode minus 8: keycode 38 gives
    // 0x001E0001.
    LPARAM lParam = 1 | (static_cast<LPARAM>((event.keycode - 8) & 0xFF) << 16);
    if (alt)
        lParam |= LPARAM(1) << 29;
    // Bit 30 is the previous state: releases always set it, and presses set it only when the key
    // was already down, which is auto-repeat.
    if (!press || wasDown)
        lParam |= LPARAM(1) << 30;
    if (!press)
        lParam |= LPARAM(1) << 31;
    const UINT message = press ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
    // Only presses carry the typed character.
    PostTo(window, message, key, lParam, press ? CharacterOf(event) : 0);
}

void ButtonMessage(const Window& window, const XButtonEvent& event, bool press) {
    // The root position is stored first so that the posted message's pt matches this click.
    SetLastCursorPosition(event.x_root, event.y_root);
    const WPARAM flag = ButtonFlag(event.button);
    // A left press with no modifiers starts from state 0 and gets MK_LBUTTON added; the release of
    // that button clears it again.
    const WPARAM state = press ? (MouseKeyState(event.state) | flag) : (MouseKeyState(event.state) & ~flag);
    switch (event.button) {
    case Button1:
        PostTo(window, press ? WM_LBUTTONDOWN : WM_LBUTTONUP, state, Point(event.x, event.y));
        return;
    case Button2:
        PostTo(window, press ? WM_MBUTTONDOWN : WM_MBUTTONUP, state, Point(event.x, event.y));
        return;
    case Button3:
        PostTo(window, press ? WM_RBUTTONDOWN : WM_RBUTTONUP, state, Point(event.x, event.y));
        return;
    case 8:
    case 9: {
        // The X button number goes in the high word of wParam, and the key state goes in the low
        // word.
        const WORD which = event.button == 8 ? XBUTTON1 : XBUTTON2;
        PostTo(window, press ? WM_XBUTTONDOWN : WM_XBUTTONUP, MAKEWPARAM(state, which),
               Point(event.x, event.y));
        return;
    }
    default:
        break;
    }
    if (!press) {
        return; // the wheel's "buttons" click once, on press
    }
    // Wheel messages carry screen coordinates. Buttons 4 and 5 turn the wheel away from and towards the user,
    // 6 and 7 tilt it left and right.
    const LPARAM where = Point(event.x_root, event.y_root);
    switch (event.button) {
    case 4:
        // Each click of the wheel is one notch of WHEEL_DELTA; the negative value is stored as a
        // 16-bit word and read back as signed.
        PostTo(window, WM_MOUSEWHEEL, MAKEWPARAM(state, WHEEL_DELTA), where);
        break;
    case 5:
        PostTo(window, WM_MOUSEWHEEL, MAKEWPARAM(state, -WHEEL_DELTA), where);
        break;
    case 6:
        PostTo(window, WM_MOUSEHWHEEL, MAKEWPARAM(state, -WHEEL_DELTA), where);
        break;
    case 7:
        PostTo(window, WM_MOUSEHWHEEL, MAKEWPARAM(state, WHEEL_DELTA), where);
        break;
    default:
        break;
    }
}

void Route(Display* display, XEvent& event) {
    // Events for X windows with no matching window are dropped.
    auto window = FindWindowOfX(event.xany.window);
    if (!window) {
        return;
    }
    switch (event.type) {
    case KeyPress:
    case KeyRelease:
        KeyMessage(*window, event.xkey, event.type == KeyPress);
        break;
    case ButtonPress:
    case ButtonRelease:
        ButtonMessage(*window, event.xbutton, event.type == ButtonPress);
        break;
    case MotionNotify:
        SetLastCursorPosition(event.xmotion.x_root, event.xmotion.y_root);
        PostTo(*window, WM_MOUSEMOVE, MouseKeyState(event.xmotion.state),
               Point(event.xmotion.x, event.xmotion.y));
        break;
    case ClientMessage: {
        const X11Atoms& atoms = Atoms(display);
        // WM_DELETE_WINDOW arrives as a 32-bit WM_PROTOCOLS client message with the atom in
        // data.l[0]; the cast matches the long to the unsigned atom.
        if (event.xclient.message_type == atoms.wmProtocols && event.xclient.format == 32 &&
            static_cast<unsigned long>(event.xclient.data.l[0]) == atoms.wmDeleteWindow) {
            PostTo(*window, WM_CLOSE, 0, 0);
        }
        break;
    }
    case ConfigureNotify: {
        bool resized = false;
        {
            // ConfigureNotify also reports moves, so WM_SIZE is posted only when the stored size
            // really changes; the message is posted after the lock is released.
            std::lock_guard lock(UserMutex());
            if (window->width != event.xconfigure.width || window->height != event.xconfigure.height) {
                window->width = event.xconfigure.width;
                window->height = event.xconfigure.height;
                resized = true;
            }
        }
        if (resized) {
            PostTo(*window, WM_SIZE, SIZE_RESTORED,
                   MAKELPARAM(event.xconfigure.width, event.xconfigure.height));
        }
        break;
    }
    default:
        break;
    }
}

} // namespace

POINT LastCursorPosition() {
    return POINT{cursorX.load(), cursorY.load()};
}

void SetLastCursorPosition(int x, int y) {
    cursorX.store(x);
    cursorY.store(y);
}

void DispatchX11Events() {
    // A null display, either never opened or already lost, skips straight to the loss check.
    if (Display* display = OpenedX11Display()) {
        // One reader at a time keeps each window's events in the order the server sent them.
        static std::mutex* reading = new std::mutex;
        // Allocated once and never freed, like the registry's other statics.
        std::lock_guard lock(*reading);
        // XPending reports nothing once the connection is lost, so XNextEvent never waits on a dead one.
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            Route(display, event);
        }
    }
    // Without its X server no window can be shown again: each is asked to close, as its close button would,
    // so that whatever runs it ends in order.
    if (TakeX11ConnectionLoss()) {
        // TakeX11ConnectionLoss is true only once, so each window is asked to close a single time.
        for (const auto& window : WindowsOfQueue(nullptr)) {
            PostTo(*window, WM_CLOSE, 0, 0);
        }
    }
}

} // namespace kest::platform::win32
