// The NVIDIA backend paced by the display: frame-sync callbacks after vertical blanks (ticked by the test),
// the vsync thread's cadence without any, and EndFrame's wait.
#include <gtest/gtest.h>

#include "nvidia_backend.h"
#include "simulated_nvapi.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace Kest;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

class VblankTest : public testing::Test {
protected:
    // Runs `body` on a started backend, on a library whose vertical blanks come from TickVblank only; shuts
    // the backend down after.
    template <typename Body>
    void WithStartedBackend(Body body) {
        WithSimulatedNvApi({}, [&](SimulatedNvApi& sim) {
            TestNvidiaBackend backend;
            ASSERT_TRUE(Backend_D3D_Nvidia::IsNvApiAvailable());
            ASSERT_EQ(backend.Start(), BACKEND_OK);
            body(sim, backend);
            EXPECT_EQ(backend.Shutdown(), BACKEND_OK);
        });
    }

    void StartCallbacks(TestNvidiaBackend& backend) {
        backend.SetVsyncCallback([this] {
            {
                std::lock_guard lock(mutex);
                callbacks.push_back(Clock::now());
            }
            called.notify_all();
        });
    }
    std::vector<Clock::time_point> Callbacks() {
        std::lock_guard lock(mutex);
        return callbacks;
    }
    size_t CallbackCount() {
        std::lock_guard lock(mutex);
        return callbacks.size();
    }
    // When callback `index` (from 0) came, waiting for it; a time point at the end of time when it does not
    // come within 5 s, which fails the test.
    Clock::time_point CallbackAt(size_t index) {
        std::unique_lock lock(mutex);
        const bool came =
            called.wait_for(lock, std::chrono::seconds(5), [&] { return callbacks.size() > index; });
        EXPECT_TRUE(came) << "callback " << index;
        return came ? callbacks[index] : Clock::time_point::max();
    }

    std::mutex mutex;
    std::condition_variable called;
    std::vector<Clock::time_point> callbacks;
};

double Milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// Each round ticks just after a callback: the thread then waits for the vertical blank with the event clear
// and most of its 100 ms time-out ahead, so the next callback is the blank's, and no sooner than the 6 ms
// timer lets it be. How soon after that depends on the machine; but a thread that missed the blank would
// answer only at its time-out, more than 100 ms after the callback before, in every round.
TEST_F(VblankTest, ACallbackFollowsEachVerticalBlank) {
    // Less than the thread's time-out: a tick made this soon after a callback meets the thread in its wait.
    constexpr auto kSureToMeetTheWait = milliseconds(90);
    WithStartedBackend([&](SimulatedNvApi& sim, TestNvidiaBackend& backend) {
        StartCallbacks(backend);
        std::vector<double> blankToCallback;
        double quickestTurn = 1e9; // from the callback before the blank to the blank's
        for (int round = 0; blankToCallback.size() < 8 && round < 40 && !HasFailure(); ++round) {
            const size_t index = CallbackCount();
            const Clock::time_point previous = CallbackAt(index);
            const Clock::time_point before = Clock::now();
            sim.TickVblank();
            const Clock::time_point after = Clock::now();
            const Clock::time_point next = CallbackAt(index + 1);
            if (after - previous < kSureToMeetTheWait) {
                blankToCallback.push_back(Milliseconds(next - before));
                quickestTurn = std::min(quickestTurn, Milliseconds(next - previous));
                continue;
            }
            // This test was held up: the blank may have come after the thread's time-out and be left for its
            // next wait. The second callback after the tick follows a wait that took it either way.
            size_t later = index + 1;
            while (!HasFailure() && CallbackAt(later) <= after) {
                ++later;
            }
            CallbackAt(later + 1);
        }
        ASSERT_EQ(blankToCallback.size(), 8u) << "rounds this test was not held up in";
        EXPECT_GE(*std::min_element(blankToCallback.begin(), blankToCallback.end()), 5.0);
        EXPECT_LT(quickestTurn, 50.0) << "the callbacks came at the thread's time-outs, not after the blanks";
    });
}

// Each turn of the thread waits 100 ms for a vertical blank, then 6 ms: no two callbacks come closer than
// that, however the machine runs. How much later a turn ends is the machine's business; the quickest of them
// shows the thread's own cadence.
TEST_F(VblankTest, WithoutVerticalBlanksCallbacksComeAboutTenTimesASecond) {
    WithStartedBackend([&](SimulatedNvApi&, TestNvidiaBackend& backend) {
        backend.SetVSync(true);
        StartCallbacks(backend);
        // A frame presented with vsync waits for a vertical blank that never comes: EndFrame gives up after 1
        // s.
        const Clock::time_point start = Clock::now();
        EXPECT_FALSE(backend.Frame());
        const auto waited = Clock::now() - start;
        EXPECT_GE(waited, milliseconds(950));
        const std::vector<Clock::time_point> seen = Callbacks();
        ASSERT_GE(seen.size(), 3u);
        std::vector<double> gaps;
        for (size_t i = 1; i < seen.size(); ++i) {
            gaps.push_back(Milliseconds(seen[i] - seen[i - 1]));
        }
        EXPECT_GE(*std::min_element(gaps.begin(), gaps.end()), 100.0);
        EXPECT_LT(*std::min_element(gaps.begin(), gaps.end()), 150.0);
        EXPECT_EQ(backend.surfaceIndex, 1) << "flipped all the same";
    });
}

TEST_F(VblankTest, FramesAlternateSurfacesAndWaitForTheBlankThatShowsThem) {
    WithStartedBackend([&](SimulatedNvApi& sim, TestNvidiaBackend& backend) {
        backend.SetVSync(true);
        for (int frame = 0; frame < 4; ++frame) {
            EXPECT_EQ(backend.surfaceIndex, frame % 2);
            backend.BindBackBuffer();
            backend.Clear();
            ASSERT_TRUE(backend.Present());
            sim.TickVblank(); // shows the frame and sets the vsync handle
            EXPECT_TRUE(backend.EndFrame());
        }
        std::vector<std::string> shown;
        for (const std::string& event : sim.TraceEvents()) {
            if (event.starts_with("present ") || event.starts_with("shown ")) {
                shown.push_back(event);
            }
        }
        const std::vector<std::string> expected = {"present 0 1 1", "shown 0 1",     "present 0 2 1",
                                                   "shown 0 2",     "present 0 1 1", "shown 0 1",
                                                   "present 0 2 1", "shown 0 2"};
        EXPECT_EQ(shown, expected);
    });
}

TEST_F(VblankTest, WithoutVsyncFramesShowAndEndAtOnce) {
    WithStartedBackend([&](SimulatedNvApi& sim, TestNvidiaBackend& backend) {
        backend.SetVSync(false);
        backend.SetClearColor({0.0f, 0.0f, 1.0f, 1.0f});
        const Clock::time_point start = Clock::now();
        EXPECT_TRUE(backend.Frame());
        EXPECT_TRUE(backend.Frame());
        EXPECT_LT(Clock::now() - start, milliseconds(500));
        uint32_t width = 0;
        uint32_t height = 0;
        const std::vector<uint8_t> image = sim.ShownImage(width, height);
        ASSERT_FALSE(image.empty());
        EXPECT_EQ(image[2], 255);
        EXPECT_EQ(image[0], 0);
    });
}

} // namespace
