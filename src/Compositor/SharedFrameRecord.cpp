#include "SharedFrameRecord.h"

#include <atomic>

namespace Kest {

bool TryLockEyeBlock(int32_t& lockWord, std::chrono::nanoseconds patience) {
    std::atomic_ref<int32_t> word(lockWord);
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (uint32_t attempt = 1;; ++attempt) {
        if ((word.fetch_or(1, std::memory_order_acquire) & 1) == 0) {
            return true;
        }
        // The clock is read now and then only: the lock is normally held for the copy of one block.
        if (attempt % 64 == 0 && std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
    }
}

void UnlockEyeBlock(int32_t& lockWord) {
    std::atomic_ref<int32_t>(lockWord).store(0, std::memory_order_release);
}

} // namespace Kest
