// One-off work (a texture's initial data) is queued by whichever thread makes the texture, ahead of what the
// immediate context submits later. A Flush waits for none of another thread's, and a thread that makes
// textures waits once the bound is queued, so a flood of creations elsewhere puts no more than that ahead of
// the render thread's next batch. The queue is held (kest_platform/d3d11_queue_hold.h): the one-off work
// queued behind the hold cannot have run, whatever the machine's speed.
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "d3d11_fixture.h"
#include "kest_platform/d3d11_queue_hold.h"
#include "kest_platform/d3d11_statistics.h"

namespace {

constexpr size_t kInFlight = 4; // the layer's bound (README)

void MakeTextureWithData(ID3D11Device* device) {
    const std::vector<uint8_t> pixels(size_t(64) * 64 * 4, 0x5a);
    const D3D11_TEXTURE2D_DESC desc{
        64, 64, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE,
        0,  0};
    const D3D11_SUBRESOURCE_DATA data{pixels.data(), 64 * 4, 0};
    Com<ID3D11Texture2D> texture;
    EXPECT_EQ(device->CreateTexture2D(&desc, &data, &texture), S_OK);
}

// Gives the queue back however the test ends: a device must not go while its queue is held.
struct QueueHeld {
    explicit QueueHeld(ID3D11Device* d) : device(d) { held = kest::platform::HoldQueue(device); }
    ~QueueHeld() { kest::platform::ReleaseQueue(device); }
    ID3D11Device* device;
    bool held = false;
};

} // namespace

TEST_F(D3D11Test, FlushWaitsForNoOneOffWorkOfAnotherThread) {
    BindTarget(64, 64);
    std::future<void> flushed;
    {
        QueueHeld hold(device);
        ASSERT_TRUE(hold.held);
        std::thread([this] { MakeTextureWithData(device); }).join();
        const float red[4] = {1, 0, 0, 1};
        context->ClearRenderTargetView(targetView, red);
        flushed = std::async(std::launch::async, [this] { context->Flush(); });
        EXPECT_EQ(flushed.wait_for(std::chrono::seconds(10)), std::future_status::ready)
            << "the Flush waited for work queued behind the hold";
    }
    flushed.wait();
    EXPECT_EQ(Read(target).At(0, 0), kRed);
}

TEST_F(D3D11Test, AThreadMakingTexturesWaitsOnceTheBoundIsQueued) {
    constexpr int kTextures = 8;
    std::atomic<int> made{0};
    std::thread maker;
    {
        QueueHeld hold(device);
        ASSERT_TRUE(hold.held);
        maker = std::thread([&] {
            for (int i = 0; i < kTextures; ++i) {
                MakeTextureWithData(device);
                ++made;
            }
        });
        // The hold and three textures fill the bound; the fourth waits for the hold. A moment for a maker
        // that would not wait to show it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (made.load() < int(kInFlight) - 1 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(made.load(), int(kInFlight) - 1);
        EXPECT_EQ(kest::platform::OneOffWorkInFlight(device), kInFlight);
    }
    maker.join();
    EXPECT_EQ(made.load(), kTextures);
    EXPECT_LE(kest::platform::OneOffWorkInFlight(device), kInFlight);
}
