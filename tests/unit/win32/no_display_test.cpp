/*
 * Runs with an X display that does not exist. It checks that creating a window fails with an error
 * set, and that calls on the resulting null window and the screen DC fail. Class registration, the
 * thread's message queue and class unregistration must keep working.
 */
#include <gtest/gtest.h>

#include "kest_platform/x11.h"
#include "windows.h"

namespace kest::test {
namespace {

LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST(NoDisplay, WindowCreationFailsAndTheRestKeepsWorking) {
    ASSERT_EQ(kest::platform::X11Display(), nullptr)
        << "this test runs with an X display that does not exist";

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = Proc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"HMD View_Class";
    ASSERT_NE(RegisterClassExW(&windowClass), 0);

    // Cleared first, so the nonzero check below proves that the failed creation set an error
    // itself.
    SetLastError(0);
    HWND window =
        CreateWindowExW(0, L"HMD View_Class", L"HMD View", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                        1280, 720, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    EXPECT_EQ(window, nullptr);
    EXPECT_NE(GetLastError(), 0u);
    // ShowWindow returns whether the window was visible before, so a null window gives FALSE.
    EXPECT_FALSE(ShowWindow(window, SW_SHOW));
    EXPECT_FALSE(DestroyWindow(window));
    EXPECT_EQ(GetDC(nullptr), nullptr);

    PostMessageW(nullptr, WM_USER, 1, 2);
    MSG msg{};
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER));
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_TRUE(UnregisterClassW(L"HMD View_Class", nullptr));
}

} // namespace
} // namespace kest::test
