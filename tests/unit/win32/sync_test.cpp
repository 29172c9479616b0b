/*
 * Tests a Win32-style synchronization API of events, waitable timers, waits and Sleep. Each test
 * creates its handles, drives them with set, reset or cancel calls, checks what
 * WaitForSingleObject returns, sometimes timing it against steady_clock, and then closes the
 * handles.
 */
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "windows.h"

namespace kest::test {
namespace {

using Clock = std::chrono::steady_clock;

// A negative due time counts from now, in 100-nanosecond units, so 10000 units make one
// millisecond: Relative(50) gives -500000.
LARGE_INTEGER Relative(int milliseconds) {
    LARGE_INTEGER due{};
    due.QuadPart = -10000LL * milliseconds;
    return due;
}

TEST(Sync, EventsResetAsCreated) {
    struct Case {
        BOOL manualReset;
        DWORD secondWait;
    };
    // The first zero-timeout wait takes the initial signal; the second shows the reset mode: a
    // manual-reset event stays signalled, an auto-reset one has cleared.
    for (const Case c : {Case{TRUE, WAIT_OBJECT_0}, Case{FALSE, WAIT_TIMEOUT}}) {
        HANDLE event = CreateEventW(nullptr, c.manualReset, TRUE, nullptr);
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_OBJECT_0));
        EXPECT_EQ(WaitForSingleObject(event, 0), c.secondWait) << "manual reset " << c.manualReset;
        ASSERT_TRUE(ResetEvent(event));
        // After ResetEvent, even the manual-reset event must time out.
        EXPECT_EQ(WaitForSingleObject(event, 10), static_cast<DWORD>(WAIT_TIMEOUT));
        EXPECT_TRUE(CloseHandle(event));
    }
}

TEST(Sync, SetEventWakesAnInfiniteWaitOnAnotherThread) {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, L"ignored name");
    DWORD result = WAIT_FAILED;
    // The thread writes result, and the test reads it only after join.
    std::thread waiter([&] { result = WaitForSingleObject(event, INFINITE); });
    // The pause lets the waiter start blocking before the event is set, but does not guarantee it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(SetEvent(event));
    waiter.join();
    EXPECT_EQ(result, static_cast<DWORD>(WAIT_OBJECT_0));
    CloseHandle(event);
}

TEST(Sync, WaitableTimerSignalsOnlyAfterItsDueTime) {
    for (BOOL manualReset : {TRUE, FALSE}) {
        HANDLE timer = CreateWaitableTimerW(nullptr, manualReset, nullptr);
        ASSERT_NE(timer, nullptr);
        EXPECT_EQ(WaitForSingleObject(timer, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "never set";
        const LARGE_INTEGER due = Relative(50);
        const auto start = Clock::now();
        // A period of 0 makes the timer fire once.
        ASSERT_TRUE(SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE));
        EXPECT_EQ(WaitForSingleObject(timer, 0), static_cast<DWORD>(WAIT_TIMEOUT));
        // The 5000 ms bound fails the test rather than hanging it if the timer never fires.
        EXPECT_EQ(WaitForSingleObject(timer, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
        // The time measured around the wait must cover the whole 50 ms due time.
        EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(50));
        // A manual-reset timer stays signalled; an auto-reset one releases a single wait.
        EXPECT_EQ(WaitForSingleObject(timer, 0), manualReset ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
        // Setting it again makes it wait again.
        ASSERT_TRUE(SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE));
        EXPECT_EQ(WaitForSingleObject(timer, 0), static_cast<DWORD>(WAIT_TIMEOUT));
        CloseHandle(timer);
    }
}

TEST(Sync, PeriodicCancelledAndPastTimers) {
    HANDLE timer = CreateWaitableTimerW(nullptr, FALSE, nullptr);
    LARGE_INTEGER due = Relative(10);
    // With a 10 ms period, the auto-reset timer fires again after each expiry, so three waits in a
    // row each succeed.
    ASSERT_TRUE(SetWaitableTimer(timer, &due, 10, nullptr, nullptr, FALSE));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(WaitForSingleObject(timer, 5000), static_cast<DWORD>(WAIT_OBJECT_0)) << "period " << i;
    }

    due = Relative(30);
    ASSERT_TRUE(SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE));
    // Cancelling before the due time must keep the timer from ever signalling.
    ASSERT_TRUE(CancelWaitableTimer(timer));
    EXPECT_EQ(WaitForSingleObject(timer, 100), static_cast<DWORD>(WAIT_TIMEOUT));

    due.QuadPart = 1; // an absolute time long past
    ASSERT_TRUE(SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE));
    // A due time already past should signal at once, well within the 1000 ms wait.
    EXPECT_EQ(WaitForSingleObject(timer, 1000), static_cast<DWORD>(WAIT_OBJECT_0));

    due.QuadPart = INT64_MIN; // as far off as can be said: never within the test
    ASSERT_TRUE(SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE));
    EXPECT_EQ(WaitForSingleObject(timer, 10), static_cast<DWORD>(WAIT_TIMEOUT));

    // A null due time is rejected with ERROR_INVALID_PARAMETER. A negative period is also
    // rejected, but its error code is not checked.
    EXPECT_FALSE(SetWaitableTimer(timer, nullptr, 0, nullptr, nullptr, FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(SetWaitableTimer(timer, &due, -1, nullptr, nullptr, FALSE));
    CloseHandle(timer);
}

TEST(Sync, ForgedClosedAndMismatchedHandlesFail) {
    // A made-up handle value and a null handle must both fail the wait.
    EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(0x7FF0), 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);

    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE timer = CreateWaitableTimerW(nullptr, TRUE, nullptr);
    const LARGE_INTEGER due = Relative(1);
    // Each set call rejects a handle of the other kind. Only the timer call's error code is
    // checked.
    EXPECT_FALSE(SetEvent(timer));
    EXPECT_FALSE(SetWaitableTimer(event, &due, 0, nullptr, nullptr, FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    CloseHandle(event);
    CloseHandle(timer);
    // Once closed, the handle is invalid for waits and set calls.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
    EXPECT_FALSE(SetEvent(event));
}

TEST(Sync, SleepWaitsAtLeastItsTime) {
    const auto start = Clock::now();
    Sleep(20);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(20));
    // Sleep(0) only has to return.
    Sleep(0);
}

} // namespace
} // namespace kest::test
