// A device is free-threaded: a texture may be named (CreateSharedHandle) on one thread while the immediate
// context, on another, uses it and other shared textures. Naming gives the texture its shared memory, by
// which the context looks up held clears, may move its image into that memory, which a copy reads, and takes
// the context's stamp of the texture's last write, which a clear or a draw into it sets. The pixels must come
// out right whichever way each round falls; under ThreadSanitizer anything naming and the context hand each
// other without a lock or an atomic shows as a data race.
#include <unistd.h>

#include <handleapi.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ostream>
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

// What the context writes while the texture is being named; it copies the texture out each time too.
struct ContextWork {
    const char* name;
    // Clears the texture being named and draws into its middle; otherwise clears another named texture, so
    // that the one being named is only read.
    bool writesTheNamed;
};

void PrintTo(const ContextWork& work, std::ostream* out) {
    *out << work.name;
}

class NamingRaceTest : public D3D11Test, public testing::WithParamInterface<ContextWork> {};

} // namespace

// Each round makes a texture, with initial data or without, and names it on a thread of its own while this
// thread writes, copies the new one out and flushes, until the naming is done. Where this thread writes the
// texture being named, it makes its view in the first turn, so the view's image races the naming too.
TEST_P(NamingRaceTest, TexturesNamedOnAnyThreadBesideTheContext) {
    const bool writesTheNamed = GetParam().writesTheNamed;
    const std::string prefix = "kest-d3d11-naming-" + std::to_string(getpid()) + "-" + GetParam().name + "-";
    const D3D11_TEXTURE2D_DESC plain = TextureDesc(0);
    Com<ID3D11Texture2D> copy;
    ASSERT_EQ(device->CreateTexture2D(&plain, nullptr, &copy), S_OK);
    Com<ID3D11Texture2D> cleared;
    Com<ID3D11RenderTargetView> clearedView;
    HANDLE clearedHandle = nullptr;
    if (!writesTheNamed) {
        ASSERT_EQ(device->CreateTexture2D(&kNameable, nullptr, &cleared), S_OK);
        ASSERT_EQ(NameTexture(cleared, prefix + "cleared", &clearedHandle), S_OK);
        ASSERT_EQ(device->CreateRenderTargetView(cleared, nullptr, &clearedView), S_OK);
    } else {
        BindProgram(kColourShader);
        ID3D11Buffer* quad = MakeVertexBuffer(Quad(-0.5f, -0.5f, 0.5f, 0.5f, 0.5f, kBlue));
        const UINT stride = sizeof(Vertex);
        const UINT offset = 0;
        context->IASetVertexBuffers(0, 1, &quad, &stride, &offset);
        const D3D11_VIEWPORT viewport{0, 0, float(kSize), float(kSize), 0, 1};
        context->RSSetViewports(1, &viewport);
    }

    int rounds = 0;
    int overlapped = 0; // rounds in which the context finished a call while the name was being made
    for (const auto end = std::chrono::steady_clock::now() + kRaceTime;
         rounds < 2 || std::chrono::steady_clock::now() < end; ++rounds) {
        SCOPED_TRACE("round " + std::to_string(rounds));
        const bool withData = rounds % 2 == 0;
        const Rgba content = withData ? Rgba{uint8_t(rounds), 128, uint8_t(255 - rounds), 255} : Rgba{};
        const std::vector<Rgba> pixels(kSize * kSize, content);
        const D3D11_SUBRESOURCE_DATA initial{pixels.data(), kSize * sizeof(Rgba), 0};
        Com<ID3D11Texture2D> named;
        ASSERT_EQ(device->CreateTexture2D(&kNameable, withData ? &initial : nullptr, &named), S_OK);

        // The two threads count the context's calls relaxed: an ordering between them would hide from
        // ThreadSanitizer a race of the layer's.
        std::atomic<int> calls{0};
        std::atomic<bool> done{false};
        HANDLE handle = nullptr;
        HRESULT namedResult = E_FAIL;
        int callsWhileNaming = 0;
        std::thread namer([&] {
            const int before = calls.load(std::memory_order_relaxed);
            namedResult = NameTexture(named, prefix + std::to_string(rounds), &handle);
            callsWhileNaming = calls.load(std::memory_order_relaxed) - before;
            done.store(true);
        });
        const auto called = [&calls] { calls.fetch_add(1, std::memory_order_relaxed); };
        const bool red = rounds % 3 == 0;
        const float clearColour[4] = {red ? 1.0f : 0.0f, red ? 0.0f : 1.0f, 0.0f, 1.0f};
        Com<ID3D11RenderTargetView> namedView;
        do {
            if (!writesTheNamed) {
                context->ClearRenderTargetView(clearedView, clearColour);
                called();
            } else if (namedView || device->CreateRenderTargetView(named, nullptr, &namedView) == S_OK) {
                context->ClearRenderTargetView(namedView, clearColour);
                called();
                ID3D11RenderTargetView* views[] = {namedView};
                context->OMSetRenderTargets(1, views, nullptr);
                context->Draw(6, 0);
                called();
            }
            context->CopyResource(copy, named);
            called();
            context->Flush();
            called();
        } while (!done.load());
        namer.join();
        context->OMSetRenderTargets(0, nullptr, nullptr);
        overlapped += callsWhileNaming > 0 ? 1 : 0;

        EXPECT_EQ(namedResult, S_OK);
        const Image copied = Read(copy);
        if (writesTheNamed) {
            EXPECT_EQ(copied.At(0, 0), red ? kRed : kGreen);
            EXPECT_EQ(copied.At(kSize / 2, kSize / 2), kBlue);
        } else {
            EXPECT_EQ(copied.At(kSize - 1, kSize - 1), content);
            EXPECT_EQ(Read(cleared).At(0, 0), red ? kRed : kGreen);
        }
        if (handle != nullptr) {
            CloseHandle(handle);
        }
        if (HasFailure()) {
            break;
        }
    }
    if (clearedHandle != nullptr) {
        CloseHandle(clearedHandle);
    }
    EXPECT_GT(overlapped, 0) << "in " << rounds << " rounds";
}

INSTANTIATE_TEST_SUITE_P(Naming, NamingRaceTest,
                         testing::Values(ContextWork{"ClearingAnother", false},
                                         ContextWork{"ClearingAndDrawingIntoIt", true}),
                         [](const testing::TestParamInfo<ContextWork>& info) { return info.param.name; });
