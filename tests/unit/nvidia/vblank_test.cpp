// The NVIDIA backend paced by the display: frame-sync callbacks after vertical blanks (ticked by the test),
// the vsync thread's cadence without any, and EndFrame's wait.
#include <gtest/gtest.h>

#include "nvidia_backend.h"
#include "simulated_nvapi.h"

#include <algorithm>
#include <chrono>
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
            std::lock_guard lock(mutex);
            callbacks.push_back(Clock::now());
        });
    }
    std::vector<Clock::time_point> Callbacks() {
        std::lock_guard lock(mutex);
        return callbacks;
    }

    std::mutex mutex;
    std::vector<Clock::time_point> callbacks;
};

TEST_F(VblankTest, ACallbackFollowsEachVerticalBlank) {
    WithStartedBackend([&](SimulatedNvApi& sim, TestNvidiaBackend& backend) {
        StartCallbacks(backend);
        std::this_thread::sleep_for(milliseconds(150)); // past the thread's first empty turn
        std::vector<Clock::time_point> ticks;
        for (int i = 0; i < 8; ++i) {
            ticks.push_back(Clock::now());
            sim.TickVblank();
            std::this_thread::sleep_for(milliseconds(40));
        }
        const std::vector<Clock::time_point> seen = Callbacks();
        std::vector<double> delays;
        for (const Clock::time_point tick : ticks) {
            const auto next = std::upper_bound(seen.begin(), seen.end(), tick);
            ASSERT_NE(next, seen.end());
            delays.push_back(std::chrono::duration<double, std::milli>(*next - tick).count());
        }
        std::sort(delays.begin(), delays.end());
        // The 6 ms timer sets the floor; the ceiling is wide for a loaded machine, the median is not.
        EXPECT_GE(delays.front(), 5.0);
        EXPECT_LE(delays.back(), 50.0);
        EXPECT_LE(delays[delays.size() / 2], 20.0);
    });
}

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
        const size_t count = Callbacks().size();
        EXPECT_GE(count, 7u);
        EXPECT_LE(count, 11u);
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
