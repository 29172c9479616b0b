// A device is free-threaded: the last release of an object may come on any thread while another thread works
// through the device. These tests release shared textures on one thread as fast as they can be made, while a
// second thread walks the device's lists of them (Flush publishes named textures; a legacy shared handle
// opens its texture). Run under AddressSanitizer and validation, a reference taken on a texture already being
// destroyed shows as a use after free, a null shared surface or an image destroyed twice.
#include <unistd.h>

#include <handleapi.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "d3d11_fixture.h"

namespace {

constexpr auto kRaceTime = std::chrono::seconds(3);

D3D11_TEXTURE2D_DESC SmallTexture(UINT miscFlags) {
    return {16,
            16,
            1,
            1,
            DXGI_FORMAT_R8G8B8A8_UNORM,
            {1, 0},
            D3D11_USAGE_DEFAULT,
            D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE,
            0,
            miscFlags};
}

// Runs `churn` on a thread of its own and `walk` on this one until the time is up; gives how many rounds
// each made.
template <class Churn, class Walk>
std::pair<int, int> RaceFor(std::chrono::steady_clock::duration time, Churn churn, Walk walk) {
    std::atomic<bool> stop{false};
    int churned = 0;
    std::thread churner([&] {
        while (!stop.load()) {
            churn(churned++);
        }
    });
    int walked = 0;
    for (const auto end = std::chrono::steady_clock::now() + time; std::chrono::steady_clock::now() < end;) {
        walk();
        ++walked;
    }
    stop.store(true);
    churner.join();
    return {churned, walked};
}

} // namespace

TEST_F(D3D11Test, NamedTexturesReleasedOnAnyThreadBesideAFlush) {
    const std::string prefix = "kest-d3d11-race-" + std::to_string(getpid()) + "-";
    const D3D11_TEXTURE2D_DESC desc =
        SmallTexture(D3D11_RESOURCE_MISC_SHARED_NTHANDLE | D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX);
    const auto [made, flushes] = RaceFor(
        kRaceTime,
        [&](int round) {
            Com<ID3D11Texture2D> texture;
            ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &texture), S_OK);
            Com<IDXGIResource1> resource;
            ASSERT_EQ(texture->QueryInterface(IID_IDXGIResource1, reinterpret_cast<void**>(&resource)), S_OK);
            const std::string text = prefix + std::to_string(round);
            const std::wstring name(text.begin(), text.end());
            HANDLE handle = nullptr;
            ASSERT_EQ(resource->CreateSharedHandle(nullptr, 0x80000001, name.c_str(), &handle), S_OK);
            resource.Reset();
            texture.Reset(); // the last reference, while the other thread may be publishing it
            CloseHandle(handle);
        },
        [&] { context->Flush(); });
    EXPECT_GT(made, 100);
    EXPECT_GT(flushes, 100);
}

TEST_F(D3D11Test, LegacySharedTexturesReleasedOnAnyThreadBesideAnOpen) {
    const D3D11_TEXTURE2D_DESC desc = SmallTexture(D3D11_RESOURCE_MISC_SHARED);
    std::atomic<HANDLE> latest{nullptr};
    int opened = 0;
    const auto [made, tries] = RaceFor(
        kRaceTime,
        [&](int round) {
            Com<ID3D11Texture2D> texture;
            ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &texture), S_OK);
            Com<IDXGIResource> resource;
            ASSERT_EQ(texture->QueryInterface(IID_IDXGIResource, reinterpret_cast<void**>(&resource)), S_OK);
            HANDLE handle = nullptr;
            ASSERT_EQ(resource->GetSharedHandle(&handle), S_OK);
            latest.store(handle);
            if (round % 16 == 0) {
                std::this_thread::sleep_for(std::chrono::microseconds(200)); // an open that finds it alive
            }
            // The last reference goes while the other thread may be opening the handle.
        },
        [&] {
            Com<ID3D11Texture2D> texture;
            if (device->OpenSharedResource(latest.load(), IID_ID3D11Texture2D,
                                           reinterpret_cast<void**>(&texture)) == S_OK) {
                D3D11_TEXTURE2D_DESC seen{};
                texture->GetDesc(&seen);
                EXPECT_EQ(seen.Width, desc.Width);
                ++opened;
            }
        });
    EXPECT_GT(made, 100);
    EXPECT_GT(tries, 100);
    EXPECT_GT(opened, 0);
}
