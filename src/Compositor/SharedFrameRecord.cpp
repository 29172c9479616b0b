#include "SharedFrameRecord.h"

#include <windows.h>

#include <atomic>

namespace Kest {

bool TryLockEyeBlock(int32_t& lockWord, std::chrono::nanoseconds patience) {
    std::atomic_ref<int32_t> word(lockWord);
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (uint32_t attempt = 0;; ++attempt) {
        // A held word is only read: writing it would take its cache line from the holder at every try.
        if ((word.load(std::memory_order_relaxed) & 1) == 0 &&
            (word.fetch_or(1, std::memory_order_acquire) & 1) == 0) {
            return true;
        }
        // The lock is normally held for the copy of one block: the clock is read now and then only. The
        // processor is not given up, so that the wait ends on time on a busy machine too.
        if (attempt % 64 == 0 && std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        YieldProcessor();
    }
}

void UnlockEyeBlock(int32_t& lockWord) {
    std::atomic_ref<int32_t>(lockWord).store(0, std::memory_order_release);
}

} // namespace Kest
