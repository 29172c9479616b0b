// Destructions handed to the device's reaper run off the submitting thread, each once, in order, and only
// after the device work they wait for; none is lost when the device goes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "reaper.h"

namespace {

using kest::d3d11::Destruction;
using kest::d3d11::Reaper;

// The device's count of finished work, moved by the test.
class FakeWork {
public:
    Reaper::WaitForWork Waiter() {
        return [this](uint64_t value) {
            std::unique_lock lock(mutex_);
            changed_.wait_for(lock, std::chrono::milliseconds(20), [&] { return finished_ >= value; });
            return finished_;
        };
    }
    void Finish(uint64_t value) {
        {
            std::lock_guard lock(mutex_);
            finished_ = value;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t finished_ = 0;
};

TEST(Reaper, RunsEveryDestructionOnceInOrderOffTheCallersThread) {
    FakeWork work;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    {
        Reaper reaper(work.Waiter());
        for (int batch = 0; batch < 3; ++batch) {
            std::vector<Destruction> destructions;
            for (int i = 0; i < 4; ++i) {
                destructions.push_back({0, [&order, &threads, n = batch * 4 + i] {
                                            order.push_back(n);
                                            threads.push_back(std::this_thread::get_id());
                                        }});
            }
            reaper.Destroy(std::move(destructions));
        }
        reaper.Destroy(std::vector<Destruction>{});
        // Work that never finishes: the device is idle when its reaper goes, so this runs then.
        reaper.Destroy({7, [&order, &threads] {
                            order.push_back(12);
                            threads.push_back(std::this_thread::get_id());
                        }});
    } // whatever is still waiting runs before the reaper is gone
    ASSERT_EQ(order.size(), 13u);
    for (int n = 0; n < 13; ++n) {
        EXPECT_EQ(order[n], n);
        EXPECT_NE(threads[n], std::this_thread::get_id());
    }
}

// Nothing but the device finishing the work sets a destruction off: no further hand-over, no submission.
TEST(Reaper, RunsADestructionOnceItsWorkHasFinishedAndNotBefore) {
    FakeWork work;
    std::promise<void> secondRan;
    std::atomic<int> ran{0};
    Reaper reaper(work.Waiter());
    reaper.Destroy({2, [&ran] { ++ran; }});
    reaper.Destroy({3, [&ran, &secondRan] {
                        ++ran;
                        secondRan.set_value();
                    }});
    EXPECT_EQ(reaper.Waiting(), 2u);
    work.Finish(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // time enough for a wrong early run
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(reaper.Waiting(), 2u);
    work.Finish(3);
    ASSERT_EQ(secondRan.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(ran.load(), 2);
}

// A slow destruction (a large texture's memory going back) holds up nobody who hands over more.
TEST(Reaper, ASlowDestructionDoesNotHoldUpTheCaller) {
    FakeWork work;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> ran{0};
    Reaper reaper(work.Waiter());
    reaper.Destroy({0, [released, &ran] {
                        released.wait();
                        ++ran;
                    }});
    const auto start = std::chrono::steady_clock::now();
    reaper.Destroy({0, [&ran] { ++ran; }});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(ran.load(), 0);
    release.set_value();
}

} // namespace
