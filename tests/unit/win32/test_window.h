// Helpers for the windowing tests: a window procedure that records what it is given, a message pump with a
// time limit, and a second X connection that plays the user.
#pragma once

// GoogleTest before Xlib, whose None and Bool macros would break it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "kest_platform/x11.h"
#include "windows.h"

namespace kest::test {

struct Seen {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// What one window's procedure saw; handed to CreateWindowExW as the creation parameter.
struct Recorder {
    std::vector<Seen> seen;
    std::vector<LPVOID> createParams; // of WM_NCCREATE and WM_CREATE
    bool refuseCreate = false;
    bool quitOnDestroy = false;
    std::function<LRESULT(UINT, WPARAM, LPARAM)> answer; // for messages the test wants to answer itself

    bool Saw(UINT message) const {
        for (const Seen& s : seen) {
            if (s.message == message) {
                return true;
            }
        }
        return false;
    }
    const Seen* First(UINT message) const {
        for (const Seen& s : seen) {
            if (s.message == message) {
                return &s;
            }
        }
        return nullptr;
    }
};

inline LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Recorder* recorder = nullptr;
    if (message == WM_NCCREATE) {
        recorder = static_cast<Recorder*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(recorder));
    } else {
        recorder = reinterpret_cast<Recorder*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    }
    if (recorder == nullptr) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    recorder->seen.push_back({message, wParam, lParam});
    if (message == WM_NCCREATE || message == WM_CREATE) {
        recorder->createParams.push_back(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        if (recorder->refuseCreate && message == WM_NCCREATE) {
            return FALSE;
        }
    }
    if (message == WM_DESTROY && recorder->quitOnDestroy) {
        PostQuitMessage(3);
        return 0;
    }
    if (recorder->answer) {
        if (LRESULT result = recorder->answer(message, wParam, lParam)) {
            return result;
        }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

inline const wchar_t* TestClassName() {
    static const ATOM atom = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.style = CS_HREDRAW | CS_VREDRAW;
        windowClass.lpfnWndProc = RecordingProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.lpszClassName = L"KestTest_Class";
        return RegisterClassExW(&windowClass);
    }();
    EXPECT_NE(atom, 0);
    return L"KestTest_Class";
}

inline HWND MakeWindow(Recorder& recorder, const wchar_t* title = L"Kest test", int x = CW_USEDEFAULT,
                       int y = CW_USEDEFAULT, int width = 320, int height = 200) {
    return CreateWindowExW(0, TestClassName(), title, WS_OVERLAPPEDWINDOW, x, y, width, height, nullptr,
                           nullptr, GetModuleHandleW(nullptr), &recorder);
}

// Translates and dispatches the calling thread's messages until `done` holds or five seconds pass.
inline bool PumpUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                return done();
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (done()) {
            return true;
        }
        Sleep(2);
    }
    return done();
}

// A separate X client, as the user's keyboard and the window manager are.
class XUser {
public:
    // The layer's connection comes first: it calls XInitThreads, which must precede every other connection.
    XUser() : display_((kest::platform::X11Display(), XOpenDisplay(nullptr))) {}
    ~XUser() {
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
    }
    Display* display() const { return display_; }

    void Key(Window target, KeySym symbol, bool press, unsigned state = 0) {
        XEvent event{};
        event.xkey.type = press ? KeyPress : KeyRelease;
        event.xkey.display = display_;
        event.xkey.window = target;
        event.xkey.root = DefaultRootWindow(display_);
        event.xkey.keycode = XKeysymToKeycode(display_, symbol);
        event.xkey.state = state;
        event.xkey.same_screen = True;
        Send(target, event, press ? KeyPressMask : KeyReleaseMask);
    }

    void Button(Window target, unsigned button, bool press, int x, int y, unsigned state = 0) {
        XEvent event{};
        event.xbutton.type = press ? ButtonPress : ButtonRelease;
        event.xbutton.display = display_;
        event.xbutton.window = target;
        event.xbutton.root = DefaultRootWindow(display_);
        event.xbutton.button = button;
        event.xbutton.x = x;
        event.xbutton.y = y;
        event.xbutton.state = state;
        event.xbutton.same_screen = True;
        Send(target, event, press ? ButtonPressMask : ButtonReleaseMask);
    }

    void Motion(Window target, int x, int y) {
        XEvent event{};
        event.xmotion.type = MotionNotify;
        event.xmotion.display = display_;
        event.xmotion.window = target;
        event.xmotion.root = DefaultRootWindow(display_);
        event.xmotion.x = x;
        event.xmotion.y = y;
        event.xmotion.same_screen = True;
        Send(target, event, PointerMotionMask);
    }

    // What a window manager sends when the user closes the window.
    void Close(Window target) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = target;
        event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        Send(target, event, NoEventMask);
    }

private:
    void Send(Window target, XEvent& event, long mask) {
        XSendEvent(display_, target, False, mask, &event);
        XSync(display_, False);
    }

    Display* display_;
};

// Every test here needs the display that the test command provides.
inline void RequireDisplay() {
    const char* name = std::getenv("DISPLAY");
    ASSERT_NE(kest::platform::X11Display(), nullptr)
        << "cannot open the X display " << (name != nullptr ? name : "(DISPLAY unset)");
}

} // namespace kest::test
