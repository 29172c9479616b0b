// The time one turn of the render loop may spend waiting on memory its clients can write, all clients
// together: their keyed mutexes and the eye-block locks of their frame records. A client that keeps a key or
// a lock costs the turn this much at most, however many such clients there are.
#pragma once

#include "SteadyClock.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace Kest {

class ClientWaitBudget {
public:
    static constexpr int64_t kPerTurn = 5'000'000; // ns

    // A budget of kPerTurn from now (steady-clock nanoseconds).
    explicit ClientWaitBudget(int64_t now) : deadline(now + kPerTurn) {}
    // A budget that allows no waiting: a key or a lock is taken only when it is free.
    static ClientWaitBudget None() { return ClientWaitBudget(SteadyNow() - kPerTurn); }

    // How long one wait may last: its own patience, or what is left of the budget where that is less (0 once
    // spent).
    std::chrono::nanoseconds Allow(std::chrono::nanoseconds patience) const {
        const int64_t left = deadline - SteadyNow();
        return std::clamp(std::chrono::nanoseconds(left), std::chrono::nanoseconds(0), patience);
    }
    // Whole milliseconds left, 0 once spent.
    uint32_t RemainingMilliseconds() const {
        const int64_t left = deadline - SteadyNow();
        return left > 0 ? static_cast<uint32_t>(left / 1'000'000) : 0;
    }

private:
    int64_t deadline;
};

} // namespace Kest
