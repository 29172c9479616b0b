// Destructions handed to the device's reaper run off the submitting thread, each once and in order, and none
// is lost when the device goes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "reaper.h"

namespace {

using kest::d3d11::Reaper;

TEST(Reaper, RunsEveryDestructionOnceInOrderOffTheCallersThread) {
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    {
        Reaper reaper;
        for (int batch = 0; batch < 3; ++batch) {
            std::vector<std::function<void()>> destructions;
            for (int i = 0; i < 4; ++i) {
                destructions.push_back([&order, &threads, n = batch * 4 + i] {
                    order.push_back(n);
                    threads.push_back(std::this_thread::get_id());
                });
            }
            reaper.Destroy(std::move(destructions));
        }
        reaper.Destroy({});
    } // whatever is still waiting runs before the reaper is gone
    ASSERT_EQ(order.size(), 12u);
    for (int n = 0; n < 12; ++n) {
        EXPECT_EQ(order[n], n);
        EXPECT_NE(threads[n], std::this_thread::get_id());
    }
}

// A slow destruction (a large texture's memory going back) holds up nobody who hands over more.
TEST(Reaper, ASlowDestructionDoesNotHoldUpTheCaller) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> ran{0};
    Reaper reaper;
    reaper.Destroy({[released, &ran] {
        released.wait();
        ++ran;
    }});
    const auto start = std::chrono::steady_clock::now();
    reaper.Destroy({[&ran] { ++ran; }});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(ran.load(), 0);
    release.set_value();
}

} // namespace
