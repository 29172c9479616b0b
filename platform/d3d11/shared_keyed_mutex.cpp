#include "shared_keyed_mutex.h"

#include <linux/futex.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <ctime>

#include "shared_memory.h"

namespace kest::d3d11 {
namespace {

using Clock = std::chrono::steady_clock;

// Above the kernel's PID_MAX_LIMIT no process id can be: such a holder word is someone's junk.
constexpr uint32_t kMaxPid = 4194304;
// A holder that dies wakes nobody: waiters look again this often.
constexpr auto kLookAgain = std::chrono::milliseconds(2);

uint32_t ThisProcess() {
    return static_cast<uint32_t>(getpid());
}

bool HolderGone(uint32_t holder) {
    // This process's own id is held by another device of it (or forged): not abandoned either way.
    return holder <= kMaxPid && holder != ThisProcess() && kill(static_cast<pid_t>(holder), 0) != 0 &&
           errno == ESRCH;
}

void WaitForRelease(uint32_t& word, uint32_t seen, Clock::duration patience) {
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(patience).count();
    timespec timeout{static_cast<time_t>(nanos / 1000000000), static_cast<long>(nanos % 1000000000)};
    // Shared, not private: the waiters and the waker are in different processes.
    syscall(SYS_futex, &word, FUTEX_WAIT, seen, &timeout, nullptr, 0);
}

void WakeWaiters(uint32_t& word) {
    syscall(SYS_futex, &word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

} // namespace

KeyedTake AcquireSharedKey(SharedMemory& memory, uint64_t key, DWORD milliseconds) {
    SharedTextureHeader& header = memory.Header();
    std::atomic_ref<uint32_t> holder(header.holder);
    std::atomic_ref<uint32_t> releases(header.releases);
    std::atomic_ref<uint64_t> nextKey(header.key);
    const bool forever = milliseconds == INFINITE;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : milliseconds);
    for (;;) {
        const uint32_t seen = releases.load(std::memory_order_acquire);
        uint32_t current = holder.load(std::memory_order_acquire);
        // Zero pages in place of a cut object read as a free mutex: never take that for the real one.
        if (memory.Broken()) {
            return KeyedTake::Lost;
        }
        if (current == 0 && nextKey.load(std::memory_order_acquire) == key) {
            if (holder.compare_exchange_strong(current, ThisProcess(), std::memory_order_acq_rel)) {
                // Someone may have taken it and given it back under another key since the key was read.
                if (nextKey.load(std::memory_order_acquire) == key) {
                    return KeyedTake::Acquired;
                }
                ReturnSharedKey(header);
            }
        } else if (current != 0 && HolderGone(current)) {
            if (holder.compare_exchange_strong(current, ThisProcess(), std::memory_order_acq_rel)) {
                return KeyedTake::Abandoned;
            }
        }
        const Clock::time_point now = Clock::now();
        if (!forever && now >= deadline) {
            return KeyedTake::TimedOut;
        }
        WaitForRelease(header.releases, seen,
                       forever ? kLookAgain : std::min<Clock::duration>(deadline - now, kLookAgain));
    }
}

void ReleaseSharedKey(SharedTextureHeader& header, uint64_t key) {
    std::atomic_ref<uint64_t>(header.key).store(key, std::memory_order_relaxed);
    ReturnSharedKey(header);
}

void ReturnSharedKey(SharedTextureHeader& header) {
    std::atomic_ref<uint32_t>(header.holder).store(0, std::memory_order_release);
    std::atomic_ref<uint32_t>(header.releases).fetch_add(1, std::memory_order_release);
    WakeWaiters(header.releases);
}

} // namespace kest::d3d11
