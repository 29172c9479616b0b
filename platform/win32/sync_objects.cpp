#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>

#include "errhandlingapi.h"
#include "kest_platform/handle.h"
#include "synchapi.h"

namespace kest::platform {

namespace {

using Clock = std::chrono::steady_clock;

// The moment a wait of the given length ends; none for INFINITE.
std::optional<Clock::time_point> DeadlineAfter(DWORD milliseconds) {
    if (milliseconds == INFINITE) {
        return std::nullopt;
    }
    return Clock::now() + std::chrono::milliseconds(milliseconds);
}

class EventObject final : public HandleObject {
public:
    EventObject(bool manualReset, bool signalled) : manualReset_(manualReset), signalled_(signalled) {}

    DWORD Wait(DWORD milliseconds) override {
        const auto deadline = DeadlineAfter(milliseconds);
        std::unique_lock lock(mutex_);
        while (!signalled_) {
            if (!deadline) {
                changed_.wait(lock);
            } else if (changed_.wait_until(lock, *deadline) == std::cv_status::timeout && !signalled_) {
                return WAIT_TIMEOUT;
            }
        }
        if (!manualReset_) {
            signalled_ = false;
        }
        return WAIT_OBJECT_0;
    }

    void Set() {
        std::lock_guard lock(mutex_);
        signalled_ = true;
        // An auto-reset event releases one waiter; a manual-reset event every waiter.
        if (manualReset_) {
            changed_.notify_all();
        } else {
            changed_.notify_one();
        }
    }

    void Reset() {
        std::lock_guard lock(mutex_);
        signalled_ = false;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    const bool manualReset_;
    bool signalled_;
};

// The timer becomes signalled when its due time passes; that moment is worked out by whoever looks at it, so
// no thread runs for it.
class WaitableTimer final : public HandleObject {
public:
    explicit WaitableTimer(bool manualReset) : manualReset_(manualReset) {}

    DWORD Wait(DWORD milliseconds) override {
        const auto deadline = DeadlineAfter(milliseconds);
        std::unique_lock lock(mutex_);
        for (;;) {
            Update(Clock::now());
            if (signalled_) {
                if (!manualReset_) {
                    signalled_ = false;
                }
                return WAIT_OBJECT_0;
            }
            std::optional<Clock::time_point> wakeAt = deadline;
            if (due_ && (!wakeAt || *due_ < *wakeAt)) {
                wakeAt = due_;
            }
            if (!wakeAt) {
                changed_.wait(lock);
            } else {
                if (deadline && Clock::now() >= *deadline) {
                    return WAIT_TIMEOUT;
                }
                changed_.wait_until(lock, *wakeAt);
            }
        }
    }

    void Set(Clock::time_point due, std::chrono::milliseconds period) {
        std::lock_guard lock(mutex_);
        signalled_ = false;
        due_ = due;
        period_ = period;
        changed_.notify_all();
    }

    void Cancel() {
        std::lock_guard lock(mutex_);
        due_.reset();
        changed_.notify_all();
    }

private:
    // Called with the mutex held.
    void Update(Clock::time_point now) {
        if (!due_ || now < *due_) {
            return;
        }
        signalled_ = true;
        if (period_.count() == 0) {
            due_.reset();
            return;
        }
        // Periods that went by unobserved signal once, as a missed signal of Windows' timer does.
        const auto behind = (now - *due_) / period_;
        *due_ += period_ * (behind + 1);
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    const bool manualReset_;
    bool signalled_ = false;
    std::optional<Clock::time_point> due_;
    std::chrono::milliseconds period_{0};
};

// Due times further off than this are treated as this far off; no wait of the system comes near it.
constexpr auto kLongestDelay = std::chrono::hours(24 * 365 * 100);

// A due time in 100 ns units: negative is relative to now, positive an absolute UTC time counted from 1601.
Clock::time_point DueTimeOf(LONGLONG due) {
    using Ticks = std::chrono::duration<LONGLONG, std::ratio<1, 10000000>>;
    const auto now = Clock::now();
    Ticks delay{0};
    if (due < 0) {
        delay =
            Ticks(due == std::numeric_limits<LONGLONG>::min() ? std::numeric_limits<LONGLONG>::max() : -due);
    } else {
        // Seconds from 1601-01-01 to 1970-01-01.
        constexpr LONGLONG kEpochDifference = 11644473600LL * 10000000LL;
        const auto sinceUnixEpoch =
            std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch());
        const LONGLONG nowTicks = sinceUnixEpoch.count() + kEpochDifference;
        delay = Ticks(due > nowTicks ? due - nowTicks : 0);
    }
    if (delay > std::chrono::duration_cast<Ticks>(kLongestDelay)) {
        return now + kLongestDelay;
    }
    return now + std::chrono::duration_cast<Clock::duration>(delay);
}

// The object behind a handle when it is of type T; null, with ERROR_INVALID_HANDLE as the last error, for a
// handle that is not open or names another kind of object.
template <typename T>
std::shared_ptr<T> LookupOrFail(HANDLE handle) {
    auto object = LookupHandleAs<T>(handle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
    }
    return object;
}

} // namespace

} // namespace kest::platform

using kest::platform::EventObject;
using kest::platform::LookupOrFail;
using kest::platform::RegisterHandle;
using kest::platform::WaitableTimer;

HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR) {
    return RegisterHandle(std::make_shared<EventObject>(manualReset != FALSE, initialState != FALSE));
}

BOOL WINAPI SetEvent(HANDLE event) {
    auto object = LookupOrFail<EventObject>(event);
    if (!object) {
        return FALSE;
    }
    object->Set();
    return TRUE;
}

BOOL WINAPI ResetEvent(HANDLE event) {
    auto object = LookupOrFail<EventObject>(event);
    if (!object) {
        return FALSE;
    }
    object->Reset();
    return TRUE;
}

HANDLE WINAPI CreateWaitableTimerW(LPSECURITY_ATTRIBUTES, BOOL manualReset, LPCWSTR) {
    return RegisterHandle(std::make_shared<WaitableTimer>(manualReset != FALSE));
}

BOOL WINAPI SetWaitableTimer(HANDLE timer, const LARGE_INTEGER* dueTime, LONG period,
                             PTIMERAPCROUTINE completionRoutine, LPVOID, BOOL) {
    auto object = LookupOrFail<WaitableTimer>(timer);
    if (!object) {
        return FALSE;
    }
    if (dueTime == nullptr || period < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (completionRoutine != nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    object->Set(kest::platform::DueTimeOf(dueTime->QuadPart), std::chrono::milliseconds(period));
    return TRUE;
}

BOOL WINAPI CancelWaitableTimer(HANDLE timer) {
    auto object = LookupOrFail<WaitableTimer>(timer);
    if (!object) {
        return FALSE;
    }
    object->Cancel();
    return TRUE;
}

void WINAPI Sleep(DWORD milliseconds) {
    if (milliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    if (milliseconds == INFINITE) {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::hours(24));
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
