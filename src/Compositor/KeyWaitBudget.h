// The time one turn of the render loop may spend waiting for clients' keyed mutexes, all clients together:
// a client that keeps its key costs the turn this much at most, however many such clients there are.
#pragma once

#include "SteadyClock.h"

#include <cstdint>

namespace Kest {

class KeyWaitBudget {
public:
    static constexpr int64_t kPerTurn = 5'000'000; // ns

    // A budget of kPerTurn from now (steady-clock nanoseconds).
    explicit KeyWaitBudget(int64_t now) : deadline(now + kPerTurn) {}
    // A budget that allows no waiting: a key is taken only when it is free.
    static KeyWaitBudget None() { return KeyWaitBudget(SteadyNow() - kPerTurn); }

    // Whole milliseconds left, 0 once spent.
    uint32_t RemainingMilliseconds() const {
        const int64_t left = deadline - SteadyNow();
        return left > 0 ? static_cast<uint32_t>(left / 1'000'000) : 0;
    }

private:
    int64_t deadline;
};

} // namespace Kest
