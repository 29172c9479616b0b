// A device is free-threaded: a texture may be named (CreateSharedHandle) on one thread while the immediate
// context, on another, clears other shared textures and copies out of the texture being named. Naming gives
// the texture its shared memory, by which the context looks up held clears, and may move its image into that
// memory, which a copy reads. The pixels must come out right whichever way each round falls; under
// ThreadSanitizer anything naming hands to the context without a lock or an atomic shows as a data race.
#include <unistd.h>

#include <handleapi.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "d3d11_fixture.h"

namespace {

constexpr auto kRaceTime = std::chrono::milliseconds(1500);
constexpr UINT kSize = 16;

D3D11_TEXTURE2D_DESC TextureDesc(UINT miscFlags) {
    return {kSize,
            kSize,
            1,
            1,
            DXGI_FORMAT_R8G8B8A8_UNORM,
            {1, 0},
            D3D11_USAGE_DEFAULT,
            D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE,
            0,
            miscFlags};
}

const D3D11_TEXTURE2D_DESC kNameable =
    TextureDesc(D3D11_RESOURCE_MISC_SHARED_NTHANDLE | D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX);

HRESULT NameTexture(ID3D11Texture2D* texture, const std::string& text, HANDLE* handle) {
    Com<IDXGIResource1> resource;
    if (texture->QueryInterface(IID_IDXGIResource1, reinterpret_cast<void**>(&resource)) != S_OK) {
        return E_NOINTERFACE;
    }
    const std::wstring name(text.begin(), text.end());
    return resource->CreateSharedHandle(nullptr, DXGI_SHARED_RESOURCE_READ | DXGI_SHARED_RESOURCE_WRITE,
                                        name.c_str(), handle);
}

} // namespace

// Each round makes a texture, with initial data or without, and names it on a thread of its own while this
// thread clears another named texture, copies the new one out and flushes, until the naming is done.
TEST_F(D3D11Test, TexturesNamedOnAnyThreadBesideTheContext) {
    const std::string prefix = "kest-d3d11-naming-" + std::to_string(getpid()) + "-";
    Com<ID3D11Texture2D> cleared;
    Com<ID3D11RenderTargetView> clearedView;
    HANDLE clearedHandle = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&kNameable, nullptr, &cleared), S_OK);
    ASSERT_EQ(NameTexture(cleared, prefix + "cleared", &clearedHandle), S_OK);
    ASSERT_EQ(device->CreateRenderTargetView(cleared, nullptr, &clearedView), S_OK);
    const D3D11_TEXTURE2D_DESC plain = TextureDesc(0);
    Com<ID3D11Texture2D> copy;
    ASSERT_EQ(device->CreateTexture2D(&plain, nullptr, &copy), S_OK);

    int rounds = 0;
    int overlapped = 0; // rounds in which the context copied more than once while the name was being made
    for (const auto end = std::chrono::steady_clock::now() + kRaceTime;
         rounds < 2 || std::chrono::steady_clock::now() < end; ++rounds) {
        SCOPED_TRACE("round " + std::to_string(rounds));
        const bool withData = rounds % 2 == 0;
        const Rgba content = withData ? Rgba{uint8_t(rounds), 128, uint8_t(255 - rounds), 255} : Rgba{};
        const std::vector<Rgba> pixels(kSize * kSize, content);
        const D3D11_SUBRESOURCE_DATA initial{pixels.data(), kSize * sizeof(Rgba), 0};
        Com<ID3D11Texture2D> named;
        ASSERT_EQ(device->CreateTexture2D(&kNameable, withData ? &initial : nullptr, &named), S_OK);

        std::atomic<bool> done{false};
        HANDLE handle = nullptr;
        HRESULT namedResult = E_FAIL;
        std::thread namer([&] {
            namedResult = NameTexture(named, prefix + std::to_string(rounds), &handle);
            done.store(true);
        });
        const bool red = rounds % 3 == 0;
        const float clearColour[4] = {red ? 1.0f : 0.0f, red ? 0.0f : 1.0f, 0.0f, 1.0f};
        int copies = 0;
        do {
            context->ClearRenderTargetView(clearedView, clearColour);
            context->CopyResource(copy, named);
            context->Flush();
            ++copies;
        } while (!done.load());
        namer.join();
        overlapped += copies > 1 ? 1 : 0;

        EXPECT_EQ(namedResult, S_OK);
        EXPECT_EQ(Read(copy).At(kSize - 1, kSize - 1), content);
        EXPECT_EQ(Read(cleared).At(0, 0), red ? kRed : kGreen);
        if (handle != nullptr) {
            CloseHandle(handle);
        }
        if (HasFailure()) {
            break;
        }
    }
    CloseHandle(clearedHandle);
    EXPECT_GT(overlapped, 0) << "in " << rounds << " rounds";
}
