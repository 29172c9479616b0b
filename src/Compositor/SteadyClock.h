// The steady clock as the compositor and its clients share it: signed 64-bit nanoseconds.
#pragma once

#include <chrono>
#include <cstdint>

namespace Kest {

inline int64_t SteadyNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace Kest
