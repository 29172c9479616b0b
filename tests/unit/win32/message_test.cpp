/*
 * Checks each thread's message queue: posted messages come out oldest first, range filters apply,
 * PM_NOREMOVE leaves messages queued, and WM_QUIT comes only after everything else. It also checks
 * the errors for an invented window handle. A close from the window manager is traced through the
 * ordinary GetMessageW/DispatchMessageW loop to the quit message. Messages posted to another
 * thread's window stay out of this thread's queue, and SendMessageW across threads runs on the
 * owner and returns its result.
 */
#include <future>
#include <thread>

#include "test_window.h"

namespace kest::test {
namespace {

TEST(Messages, QuitComesAfterPostedMessagesAndFiltersSelect) {
    PostMessageW(nullptr, WM_USER + 1, 11, 0);
    PostMessageW(nullptr, WM_USER + 2, 22, 0);
    // The quit is requested last, and GetMessageW is expected to return it only once the posted
    // messages have been taken.
    PostQuitMessage(5);

    MSG msg{};
    // A range holding only the second message skips the first; PM_NOREMOVE leaves it queued.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_USER + 2, WM_USER + 2, PM_NOREMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 2));
    // With no filter the oldest message comes first, so WM_USER + 1 is returned even though the
    // peek above saw WM_USER + 2.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 1));
    EXPECT_EQ(msg.wParam, 11u);
    EXPECT_EQ(msg.hwnd, nullptr);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 2));

    // GetMessageW returns FALSE for WM_QUIT, and wParam carries the code given to PostQuitMessage,
    // here 5.
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 5u);
    // The quit is handed out once; afterwards the queue is empty.
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));

    EXPECT_FALSE(PeekMessageW(&msg, reinterpret_cast<HWND>(0xBAD0), 0, 0, PM_REMOVE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    // An error is reported as -1 rather than FALSE, which is why the loop below continues only
    // while the result is > 0.
    EXPECT_EQ(GetMessageW(&msg, reinterpret_cast<HWND>(0xBAD0), 0, 0), -1);
    EXPECT_FALSE(PostMessageW(reinterpret_cast<HWND>(0xBAD0), WM_USER, 0, 0));
}

TEST(Messages, ClosingFromTheWindowManagerDestroysTheWindowAndQuits) {
    RequireDisplay();
    Recorder recorder;
    recorder.quitOnDestroy = true;
    HWND window = MakeWindow(recorder);
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOW);
    XUser user;
    // Asks for the X window to close the way a window manager would, instead of calling any window
    // function here.
    user.Close(kest::platform::X11WindowOf(window));

    // The loop of the system: dispatch until the quit message.
    MSG msg{};
    BOOL got = 0;
    while ((got = GetMessageW(&msg, nullptr, 0, 0)) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    EXPECT_EQ(got, FALSE);
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_TRUE(recorder.Saw(WM_CLOSE));
    EXPECT_TRUE(recorder.Saw(WM_DESTROY));
    EXPECT_FALSE(IsWindow(window));
}

// The Shared state is held through a shared_ptr copied into the thread, so a detached owner still
// has valid state to write to.
TEST(Messages, EachThreadHasItsOwnQueue) {
    RequireDisplay();
    // Shared with the owner thread, which is left behind if its queue never gets the message that ends it.
    struct Shared {
        Recorder recorder;
        std::promise<HWND> created;
        std::promise<std::thread::id> answeredOn;
        std::promise<void> ended;
    };
    auto shared = std::make_shared<Shared>();
    // The answer captures a raw pointer, because the recorder lives inside Shared and holding a
    // shared_ptr would make Shared own itself.
    shared->recorder.answer = [raw = shared.get()](UINT message, WPARAM, LPARAM) -> LRESULT {
        if (message == WM_USER + 1) {
            raw->answeredOn.set_value(std::this_thread::get_id());
            return 42;
        }
        return 0;
    };
    std::thread owner([shared] {
        HWND window = MakeWindow(shared->recorder);
        shared->created.set_value(window);
        MSG msg;
        // The owner leaves its loop on WM_USER + 2 without destroying the window, so the window's
        // end depends on the thread ending. If creation failed, the loop is skipped.
        while (window != nullptr && GetMessageW(&msg, nullptr, 0, 0) > 0 && msg.message != WM_USER + 2) {
            DispatchMessageW(&msg);
        }
        shared->ended.set_value(); // the thread ends with its window still there
    });
    auto ended = shared->ended.get_future();
    // A thread stuck in GetMessageW would hang join, so the wait is capped at five seconds and the
    // thread is detached if it is still running.
    auto finish = [&] {
        if (ended.wait_for(std::chrono::seconds(5)) == std::future_status::ready) {
            owner.join();
            return true;
        }
        owner.detach();
        return false;
    };
    HWND window = shared->created.get_future().get();
    if (window == nullptr) {
        // The thread must be joined or detached before FAIL returns, because destroying a joinable
        // std::thread terminates the program.
        finish();
        FAIL() << "no window";
    }

    EXPECT_TRUE(PostMessageW(window, WM_USER, 7, 0));
    MSG msg;
    // The post to the other thread's window succeeded, yet this thread's own queue must still be
    // empty.
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) << "another thread's message arrived here";
    EXPECT_FALSE(PeekMessageW(&msg, window, 0, 0, PM_REMOVE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));

    // A message sent across threads runs on the owner and its result comes back.
    EXPECT_EQ(SendMessageW(window, WM_USER + 1, 0, 0), 42);
    auto answered = shared->answeredOn.get_future();
    ASSERT_EQ(answered.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_NE(answered.get(), std::this_thread::get_id());
    // Only the owning thread may destroy the window, so this fails with ERROR_ACCESS_DENIED.
    EXPECT_FALSE(DestroyWindow(window));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    PostMessageW(window, WM_USER + 2, 0, 0);
    ASSERT_TRUE(finish()) << "the owner never got its message";
    // Reading the recorder here is ordered after the owner's writes by the join inside finish.
    EXPECT_TRUE(shared->recorder.Saw(WM_USER));
    EXPECT_FALSE(IsWindow(window)) << "a thread's windows end with it";
    EXPECT_FALSE(PostMessageW(window, WM_USER, 0, 0));
}

} // namespace
} // namespace kest::test
