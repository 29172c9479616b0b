#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <handleapi.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "d3d11_fixture.h"
#include "kest_platform/d3d11_statistics.h"
#include "new_name_watch.h"
#include "scoped_setting.h"

namespace {

// Two devices stand for the compositor and a client process: they meet only through the shared memory.
class SharedTextureTest : public D3D11Test {
protected:
    void SetUp() override {
        D3D11Test::SetUp();
        ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                    D3D11_SDK_VERSION, &clientDevice, nullptr, &clientContext),
                  S_OK);
        ASSERT_EQ(clientDevice->QueryInterface(IID_ID3D11Device1, reinterpret_cast<void**>(&clientDevice1)),
                  S_OK);
        const std::string text = "kest-d3d11-test-" + std::to_string(getpid()) + "_left0";
        name.assign(text.begin(), text.end());
    }
    void TearDown() override {
        clientDevice1.Reset();
        clientContext.Reset();
        clientDevice.Reset();
        D3D11Test::TearDown();
    }

    // The compositor's side: a shared render texture with its handle.
    void CreateShared(UINT width, UINT height) {
        const D3D11_TEXTURE2D_DESC desc =
            SharedDesc(width, height, D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE);
        ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &shared), S_OK);
        Com<IDXGIResource1> resource;
        ASSERT_EQ(shared->QueryInterface(IID_IDXGIResource1, reinterpret_cast<void**>(&resource)), S_OK);
        ASSERT_EQ(resource->CreateSharedHandle(
                      nullptr, DXGI_SHARED_RESOURCE_READ | DXGI_SHARED_RESOURCE_WRITE, name.c_str(), &handle),
                  S_OK);
        ASSERT_EQ(shared->QueryInterface(IID_IDXGIKeyedMutex, reinterpret_cast<void**>(&mutex)), S_OK);
        ASSERT_EQ(device->CreateRenderTargetView(shared, nullptr, &sharedView), S_OK);
    }

    // The client's side: the texture opened by its name on the client's device, with its keyed mutex.
    void OpenAsClient(Com<ID3D11Texture2D>& opened, Com<IDXGIKeyedMutex>& openedMutex) {
        ASSERT_EQ(clientDevice1->OpenSharedResourceByName(
                      name.c_str(), DXGI_SHARED_RESOURCE_READ | DXGI_SHARED_RESOURCE_WRITE,
                      IID_ID3D11Texture2D, reinterpret_cast<void**>(&opened)),
                  S_OK);
        ASSERT_EQ(opened->QueryInterface(IID_IDXGIKeyedMutex, reinterpret_cast<void**>(&openedMutex)), S_OK);
    }

    void Clear(ID3D11DeviceContext* on, ID3D11RenderTargetView* view, float r, float g, float b) {
        const float colour[4] = {r, g, b, 1.0f};
        on->ClearRenderTargetView(view, colour);
    }

    Rgba ReadOn(ID3D11Device* on, ID3D11DeviceContext* ctx, ID3D11Texture2D* texture) {
        const Image image = ReadImage(on, ctx, texture);
        return image.bytes.empty() ? Rgba{} : image.At(0, 0);
    }

    // The first pixel of a copy of `texture` into a texture of its own.
    Rgba CopiedOut(ID3D11Device* on, ID3D11DeviceContext* ctx, ID3D11Texture2D* texture) {
        D3D11_TEXTURE2D_DESC desc{};
        texture->GetDesc(&desc);
        desc.MiscFlags = 0;
        Com<ID3D11Texture2D> copy;
        EXPECT_EQ(on->CreateTexture2D(&desc, nullptr, &copy), S_OK);
        ctx->CopyResource(copy, texture);
        return ReadOn(on, ctx, copy);
    }

    void CloseShared() {
        if (handle != nullptr) {
            CloseHandle(handle);
            handle = nullptr;
        }
        sharedView.Reset();
        mutex.Reset();
        shared.Reset();
    }

    std::wstring name;
    Com<ID3D11Device> clientDevice;
    Com<ID3D11Device1> clientDevice1;
    Com<ID3D11DeviceContext> clientContext;
    Com<ID3D11Texture2D> shared;
    Com<ID3D11RenderTargetView> sharedView;
    Com<IDXGIKeyedMutex> mutex;
    HANDLE handle = nullptr;
};

} // namespace

TEST_F(SharedTextureTest, ContentsCrossAtTheKeyedMutexHandOvers) {
    CreateShared(8, 4);
    // Registration clears without the mutex; the opener still sees it after the creator's Flush.
    Clear(context, sharedView, 1, 0, 0);
    context->Flush();

    Com<ID3D11Texture2D> opened;
    ASSERT_EQ(clientDevice1->OpenSharedResourceByName(name.c_str(),
                                                      DXGI_SHARED_RESOURCE_READ | DXGI_SHARED_RESOURCE_WRITE,
                                                      IID_ID3D11Texture2D, reinterpret_cast<void**>(&opened)),
              S_OK);
    D3D11_TEXTURE2D_DESC desc{};
    opened->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 8u);
    EXPECT_EQ(desc.Height, 4u);
    EXPECT_EQ(desc.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(ReadOn(clientDevice, clientContext, opened), (Rgba{255, 0, 0, 255}));

    // The client draws green under the mutex; the compositor's next acquisition takes it in.
    Com<IDXGIKeyedMutex> clientMutex;
    ASSERT_EQ(opened->QueryInterface(IID_IDXGIKeyedMutex, reinterpret_cast<void**>(&clientMutex)), S_OK);
    Com<ID3D11RenderTargetView> clientView;
    ASSERT_EQ(clientDevice->CreateRenderTargetView(opened, nullptr, &clientView), S_OK);
    ASSERT_EQ(clientMutex->AcquireSync(0, 5), S_OK);
    // Held by the client: the compositor's attempt times out.
    EXPECT_EQ(mutex->AcquireSync(0, 5), static_cast<HRESULT>(WAIT_TIMEOUT));
    Clear(clientContext, clientView, 0, 1, 0);
    ASSERT_EQ(clientMutex->ReleaseSync(0), S_OK);

    ASSERT_EQ(mutex->AcquireSync(0, 5), S_OK);
    Com<ID3D11Texture2D> copy;
    D3D11_TEXTURE2D_DESC copyDesc = desc;
    copyDesc.MiscFlags = 0;
    ASSERT_EQ(device->CreateTexture2D(&copyDesc, nullptr, &copy), S_OK);
    context->CopyResource(copy, shared);
    EXPECT_EQ(ReadOn(device, context, copy), (Rgba{0, 255, 0, 255}));
    ASSERT_EQ(mutex->ReleaseSync(0), S_OK);
    // Releasing a mutex this side does not hold fails.
    EXPECT_EQ(mutex->ReleaseSync(0), DXGI_ERROR_INVALID_CALL);

    clientView.Reset();
    clientMutex.Reset();
    opened.Reset();
    CloseShared();
}

TEST_F(SharedTextureTest, NamesAreExclusiveAndLastUntilClosed) {
    CreateShared(4, 4);
    // A second texture cannot take the same name.
    const D3D11_TEXTURE2D_DESC desc = SharedDesc(4, 4, D3D11_BIND_RENDER_TARGET);
    Com<ID3D11Texture2D> other;
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &other), S_OK);
    Com<IDXGIResource1> resource;
    ASSERT_EQ(other->QueryInterface(IID_IDXGIResource1, reinterpret_cast<void**>(&resource)), S_OK);
    HANDLE second = nullptr;
    EXPECT_EQ(resource->CreateSharedHandle(nullptr, 0x80000001, name.c_str(), &second),
              DXGI_ERROR_NAME_ALREADY_EXISTS);
    EXPECT_EQ(second, nullptr);

    // Closing the handle ends the name; the texture goes on working.
    CloseHandle(handle);
    handle = nullptr;
    Com<ID3D11Texture2D> opened;
    EXPECT_EQ(clientDevice1->OpenSharedResourceByName(name.c_str(), 0x80000001, IID_ID3D11Texture2D,
                                                      reinterpret_cast<void**>(&opened)),
              E_INVALIDARG);
    EXPECT_EQ(opened.get(), nullptr);
    // Now the name is free again.
    ASSERT_EQ(resource->CreateSharedHandle(nullptr, 0x80000001, name.c_str(), &second), S_OK);
    CloseHandle(second);
    resource.Reset();
    other.Reset();
    CloseShared();
}

TEST_F(SharedTextureTest, PlainTexturesHaveNoKeyedMutexAndUnknownNamesDoNotOpen) {
    BindTarget(4, 4);
    Com<IDXGIKeyedMutex> none;
    EXPECT_EQ(target->QueryInterface(IID_IDXGIKeyedMutex, reinterpret_cast<void**>(&none)), E_NOINTERFACE);
    Com<IDXGIResource1> resource;
    ASSERT_EQ(target->QueryInterface(IID_IDXGIResource1, reinterpret_cast<void**>(&resource)), S_OK);
    HANDLE ignored = nullptr;
    EXPECT_EQ(resource->CreateSharedHandle(nullptr, 0x80000001, name.c_str(), &ignored), E_INVALIDARG);
    Com<ID3D11Texture2D> opened;
    EXPECT_EQ(clientDevice1->OpenSharedResourceByName(L"kest-d3d11-test-no-such-name", 0x80000001,
                                                      IID_ID3D11Texture2D, reinterpret_cast<void**>(&opened)),
              E_INVALIDARG);
    EXPECT_EQ(clientDevice1->OpenSharedResourceByName(L"bad/name", 0x80000001, IID_ID3D11Texture2D,
                                                      reinterpret_cast<void**>(&opened)),
              E_INVALIDARG);
}

namespace {

// Runs the probe to its end; one that stops itself is continued once `whileStopped` has run.
int RunProbe(const std::wstring& name, const char* mode, const std::function<void()>& whileStopped = {}) {
    const std::string text(name.begin(), name.end());
    const pid_t child = fork();
    if (child == 0) {
        execl(KEST_SHARED_PROBE_PATH, KEST_SHARED_PROBE_PATH, text.c_str(), mode,
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, WUNTRACED);
    if (WIFSTOPPED(status)) {
        if (whileStopped) {
            whileStopped();
        }
        kill(child, SIGCONT);
        waitpid(child, &status, 0);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

// Another process draws under the mutex; its frame arrives here at the next acquisition. A process that dies
// holding the mutex leaves it abandoned, and the next acquirer is told so.
TEST_F(SharedTextureTest, CrossesBetweenProcesses) {
    CreateShared(8, 8);
    Clear(context, sharedView, 1, 0, 0);
    context->Flush();

    ASSERT_EQ(RunProbe(name, "draw"), 0);
    ASSERT_EQ(mutex->AcquireSync(0, 1000), S_OK);
    EXPECT_EQ(ReadOn(device, context, shared), (Rgba{0, 0, 255, 255}));
    ASSERT_EQ(mutex->ReleaseSync(0), S_OK);

    ASSERT_EQ(RunProbe(name, "die"), 9);
    EXPECT_EQ(mutex->AcquireSync(0, 1000), static_cast<HRESULT>(WAIT_ABANDONED));
    EXPECT_EQ(mutex->ReleaseSync(0), S_OK);
    CloseShared();
}

// Without the keyed mutex, a Flush carries a write between processes either way, and the other process's
// own later write is never replaced by what this side flushed before it.
TEST_F(SharedTextureTest, AFlushCarriesWritesBetweenProcesses) {
    CreateShared(8, 8);
    Clear(context, sharedView, 1, 0, 0);
    context->Flush();
    ASSERT_EQ(RunProbe(name, "flush"), 0);
    EXPECT_EQ(CopiedOut(device, context, shared), (Rgba{0, 0, 255, 255})) << "the other process's write";

    // The probe opens the texture, and this side clears and flushes before the probe clears it to blue.
    EXPECT_EQ(RunProbe(name, "keep",
                       [&] {
                           Clear(context, sharedView, 0, 1, 0);
                           context->Flush();
                       }),
              0)
        << "6: the other process's copy lost its own write";
    CloseShared();
}

// A named depth texture and the one opened by its name keep images of their own: the depth a draw writes
// reaches the other at the Flush, as a clear does.
TEST_F(SharedTextureTest, ADrawsDepthReachesTheOpenedDepthTextureAtFlush) {
    D3D11_TEXTURE2D_DESC desc = SharedDesc(4, 4, D3D11_BIND_DEPTH_STENCIL);
    desc.Format = DXGI_FORMAT_D32_FLOAT;
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &shared), S_OK);
    Com<IDXGIResource1> resource;
    ASSERT_EQ(shared->QueryInterface(IID_IDXGIResource1, reinterpret_cast<void**>(&resource)), S_OK);
    ASSERT_EQ(resource->CreateSharedHandle(nullptr, 0x80000001, name.c_str(), &handle), S_OK);
    Com<ID3D11Device1> device1;
    ASSERT_EQ(device->QueryInterface(IID_ID3D11Device1, reinterpret_cast<void**>(&device1)), S_OK);
    Com<ID3D11Texture2D> opened;
    ASSERT_EQ(device1->OpenSharedResourceByName(name.c_str(), 0x80000001, IID_ID3D11Texture2D,
                                                reinterpret_cast<void**>(&opened)),
              S_OK);
    Com<ID3D11DepthStencilView> depthView;
    ASSERT_EQ(device->CreateDepthStencilView(shared, nullptr, &depthView), S_OK);
    context->ClearDepthStencilView(depthView, D3D11_CLEAR_DEPTH, 1.0f, 0);
    context->Flush();

    BindTarget(4, 4);
    ID3D11RenderTargetView* colour = targetView;
    context->OMSetRenderTargets(1, &colour, depthView);
    BindProgram(kColourShader);
    Draw(Quad(-1, -1, 1, 1, 0.5f, kRed));
    context->Flush();

    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    desc.MiscFlags = 0;
    Com<ID3D11Texture2D> staging;
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &staging), S_OK);
    context->CopyResource(staging, opened);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    ASSERT_EQ(context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    float depth = 0;
    std::memcpy(&depth, mapped.pData, sizeof(depth));
    context->Unmap(staging, 0);
    EXPECT_EQ(depth, 0.5f);
    context->OMSetRenderTargets(0, nullptr, nullptr);
    depthView.Reset();
    opened.Reset();
    CloseShared();
}

TEST_F(SharedTextureTest, FailureInjectionReachesSharingAndTheKeyedMutex) {
    CreateShared(4, 4);
    {
        ScopedSetting fail("KEST_SIM_D3D11_FAIL", "AcquireSync,OpenSharedResourceByName");
        EXPECT_EQ(mutex->AcquireSync(0, 5), static_cast<HRESULT>(WAIT_TIMEOUT));
        Com<ID3D11Texture2D> opened;
        EXPECT_EQ(clientDevice1->OpenSharedResourceByName(name.c_str(), 0x80000001, IID_ID3D11Texture2D,
                                                          reinterpret_cast<void**>(&opened)),
                  E_INVALIDARG);
    }
    EXPECT_EQ(mutex->AcquireSync(0, 5), S_OK);
    EXPECT_EQ(mutex->ReleaseSync(0), S_OK);
    CloseShared();
}

namespace {

// A device that shares textures' memory in place where it can, or one that copies (host import off).
void MakeDevice(bool copies, Com<ID3D11Device>& made, Com<ID3D11DeviceContext>& context) {
    ScopedSetting import("KEST_D3D11_HOST_IMPORT", copies ? "0" : nullptr);
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                &made, nullptr, &context),
              S_OK);
}

// A colour per pixel, so that rows read with the wrong pitch show.
std::vector<uint8_t> Pattern(UINT width, UINT height, uint8_t seed) {
    std::vector<uint8_t> bytes(size_t(width) * height * 4);
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(i * 7 + seed);
    }
    return bytes;
}

void ExpectPattern(const Image& image, const std::vector<uint8_t>& pattern, const char* what) {
    ASSERT_EQ(image.bytes.empty(), false) << what;
    for (UINT y = 0; y < image.height; ++y) {
        for (UINT x = 0; x < image.width; ++x) {
            const uint8_t* p = &pattern[(size_t(y) * image.width + x) * 4];
            ASSERT_EQ(image.At(x, y), (Rgba{p[0], p[1], p[2], p[3]})) << what << " at " << x << "," << y;
        }
    }
}

} // namespace

// Where the device imports host memory, the shared memory is the texture's one image: another process's
// frame is here after its release and this side's acquisition, with no pixel copied on either side, and the
// keyed mutex alone keeps the two devices apart.
TEST_F(SharedTextureTest, ProcessesWorkOnOneImageWithNoCopies) {
    if (!kest::platform::SharedTexturesInPlace(device) ||
        !kest::platform::SharedTexturesInPlace(clientDevice)) {
        GTEST_SKIP() << "the device cannot import host memory";
    }
    CreateShared(13, 5); // rows that a device pads
    Clear(context, sharedView, 1, 0, 0);
    context->Flush();
    ASSERT_EQ(RunProbe(name, "draw"), 0); // 5 would say that it copied
    ASSERT_EQ(mutex->AcquireSync(0, 1000), S_OK);
    EXPECT_EQ(ReadOn(device, context, shared), (Rgba{0, 0, 255, 255}));
    ASSERT_EQ(mutex->ReleaseSync(0), S_OK);

    Com<ID3D11Texture2D> opened;
    Com<IDXGIKeyedMutex> clientMutex;
    ASSERT_NO_FATAL_FAILURE(OpenAsClient(opened, clientMutex));
    ASSERT_EQ(clientMutex->AcquireSync(0, 1000), S_OK);
    EXPECT_EQ(mutex->AcquireSync(0, 5), static_cast<HRESULT>(WAIT_TIMEOUT)); // held by the other device
    const std::vector<uint8_t> pattern = Pattern(13, 5, 3);
    clientContext->UpdateSubresource(opened, 0, nullptr, pattern.data(), 13 * 4, 0);
    ASSERT_EQ(clientMutex->ReleaseSync(1), S_OK);
    ASSERT_EQ(mutex->AcquireSync(1, 1000), S_OK);
    ExpectPattern(ReadImage(device, context, shared), pattern, "after the hand-over");
    ASSERT_EQ(mutex->ReleaseSync(0), S_OK);

    EXPECT_EQ(kest::platform::SharedTextureTransferCount(device), 0u);
    EXPECT_EQ(kest::platform::SharedTextureTransferCount(clientDevice), 0u);
    clientMutex.Reset();
    opened.Reset();
    CloseShared();
}

// A device that copies (no host import) meets one that does not in the memory's one layout, whichever made
// the texture; rows padded by the creator's device stay in place both ways.
TEST_F(SharedTextureTest, CopyingAndInPlaceDevicesMeetInOneLayout) {
    struct Case {
        const char* what;
        bool creatorCopies;
        bool openerCopies;
    };
    for (const Case& c : {Case{"both in place", false, false}, Case{"creator copies", true, false},
                          Case{"opener copies", false, true}, Case{"both copy", true, true}}) {
        Com<ID3D11DeviceContext> creatorContext;
        Com<ID3D11DeviceContext> openerContext;
        Com<ID3D11Device> creator;
        Com<ID3D11Device> opener;
        MakeDevice(c.creatorCopies, creator, creatorContext);
        MakeDevice(c.openerCopies, opener, openerContext);
        ASSERT_NE(creator.get(), nullptr);
        ASSERT_NE(opener.get(), nullptr);
        const D3D11_TEXTURE2D_DESC desc =
            SharedDesc(13, 5, D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE);
        const std::vector<uint8_t> first = Pattern(13, 5, 1);
        const D3D11_SUBRESOURCE_DATA initial{first.data(), 13 * 4, 0};
        Com<ID3D11Texture2D> made;
        ASSERT_EQ(creator->CreateTexture2D(&desc, &initial, &made), S_OK) << c.what;
        Com<IDXGIResource1> resource;
        ASSERT_EQ(made->QueryInterface(IID_IDXGIResource1, reinterpret_cast<void**>(&resource)), S_OK);
        HANDLE named = nullptr;
        ASSERT_EQ(resource->CreateSharedHandle(nullptr, 0x80000001, name.c_str(), &named), S_OK) << c.what;
        creatorContext->Flush();

        Com<ID3D11Device1> opener1;
        ASSERT_EQ(opener->QueryInterface(IID_ID3D11Device1, reinterpret_cast<void**>(&opener1)), S_OK);
        Com<ID3D11Texture2D> opened;
        ASSERT_EQ(opener1->OpenSharedResourceByName(name.c_str(), 0x80000001, IID_ID3D11Texture2D,
                                                    reinterpret_cast<void**>(&opened)),
                  S_OK)
            << c.what;
        Com<IDXGIKeyedMutex> openerMutex;
        Com<IDXGIKeyedMutex> creatorMutex;
        ASSERT_EQ(opened->QueryInterface(IID_IDXGIKeyedMutex, reinterpret_cast<void**>(&openerMutex)), S_OK);
        ASSERT_EQ(made->QueryInterface(IID_IDXGIKeyedMutex, reinterpret_cast<void**>(&creatorMutex)), S_OK);

        ASSERT_EQ(openerMutex->AcquireSync(0, 1000), S_OK) << c.what;
        ExpectPattern(ReadImage(opener, openerContext, opened), first, c.what);
        const std::vector<uint8_t> second = Pattern(13, 5, 2);
        openerContext->UpdateSubresource(opened, 0, nullptr, second.data(), 13 * 4, 0);
        ASSERT_EQ(openerMutex->ReleaseSync(1), S_OK);
        ASSERT_EQ(creatorMutex->AcquireSync(1, 1000), S_OK) << c.what;
        ExpectPattern(ReadImage(creator, creatorContext, made), second, c.what);
        ASSERT_EQ(creatorMutex->ReleaseSync(0), S_OK);
        CloseHandle(named);
    }
}

// An opener woken by a name's creation finds the whole header, the keyed mutex held as its creator holds it:
// the memory is named only once it is written, so no opener can take a key its creator still has.
TEST_F(SharedTextureTest, ANewNameLeadsToAWholeHeader) {
    constexpr int kTextures = 64;
    constexpr uint32_t kMagic = 0x5853454B;
    constexpr off_t kHolder = 40;
    const std::string prefix = "kest-d3d11-test-" + std::to_string(getpid()) + "-whole-";
    NewNameWatch watch(prefix, [](int fd) {
        uint32_t magic = 0;
        uint32_t holder = 0;
        return pread(fd, &magic, sizeof(magic), 0) == sizeof(magic) && magic == kMagic &&
               pread(fd, &holder, sizeof(holder), kHolder) == sizeof(holder) &&
               holder == static_cast<uint32_t>(getpid());
    });
    ASSERT_TRUE(watch.Watching());
    const D3D11_TEXTURE2D_DESC desc =
        SharedDesc(16, 16, D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE);
    std::vector<Com<ID3D11Texture2D>> textures(kTextures);
    std::vector<Com<IDXGIKeyedMutex>> keys(kTextures);
    std::vector<HANDLE> handles;
    for (int i = 0; i < kTextures; ++i) {
        EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &textures[i]), S_OK);
        EXPECT_EQ(textures[i]->QueryInterface(IID_IDXGIKeyedMutex, reinterpret_cast<void**>(&keys[i])), S_OK);
        EXPECT_EQ(keys[i]->AcquireSync(0, 0), S_OK); // held before the texture has a name
        Com<IDXGIResource1> resource;
        EXPECT_EQ(textures[i]->QueryInterface(IID_IDXGIResource1, reinterpret_cast<void**>(&resource)), S_OK);
        const std::string text = prefix + std::to_string(i);
        const std::wstring wide(text.begin(), text.end());
        HANDLE handle = nullptr;
        EXPECT_EQ(resource->CreateSharedHandle(
                      nullptr, DXGI_SHARED_RESOURCE_READ | DXGI_SHARED_RESOURCE_WRITE, wide.c_str(), &handle),
                  S_OK);
        handles.push_back(handle);
    }
    watch.Finish();
    for (int i = 0; i < kTextures; ++i) {
        keys[i]->ReleaseSync(0);
        CloseHandle(handles[i]);
    }
    EXPECT_GT(watch.Opened(), 0) << "the opener never reached a new name";
    EXPECT_EQ(watch.Incomplete(), 0) << "of " << watch.Opened() << " opened";
}

// A client that cuts the memory short under an acquired texture costs only itself: a copy out of the texture
// meets zero pages instead of SIGBUS, and the texture can no longer be acquired. A copy runs on the thread
// that submits it, where the guard acts; a draw would run on the rasteriser's threads, which block SIGBUS and
// are not covered, and is not tried here.
TEST_F(SharedTextureTest, MemoryCutShortReadsAsZerosAndIsNotAcquiredAgain) {
    for (const bool copies : {false, true}) {
        Com<ID3D11DeviceContext> ownContext;
        Com<ID3D11Device> own;
        MakeDevice(copies, own, ownContext);
        ASSERT_NE(own.get(), nullptr);
        const D3D11_TEXTURE2D_DESC desc =
            SharedDesc(64, 64, D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE);
        const std::vector<uint8_t> pattern = Pattern(64, 64, 9);
        const D3D11_SUBRESOURCE_DATA initial{pattern.data(), 64 * 4, 0};
        Com<ID3D11Texture2D> made;
        ASSERT_EQ(own->CreateTexture2D(&desc, &initial, &made), S_OK);
        Com<IDXGIResource1> resource;
        ASSERT_EQ(made->QueryInterface(IID_IDXGIResource1, reinterpret_cast<void**>(&resource)), S_OK);
        HANDLE named = nullptr;
        ASSERT_EQ(resource->CreateSharedHandle(nullptr, 0x80000001, name.c_str(), &named), S_OK);
        ownContext->Flush();

        // The opener stands for the compositor; this process also plays the client that cuts it short.
        Com<ID3D11Texture2D> opened;
        Com<IDXGIKeyedMutex> openedMutex;
        ASSERT_NO_FATAL_FAILURE(OpenAsClient(opened, openedMutex));
        ASSERT_EQ(openedMutex->AcquireSync(0, 1000), S_OK);
        std::string posixName = "/";
        posixName.append(name.begin(), name.end());
        const int fd = shm_open(posixName.c_str(), O_RDWR, 0);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, 0), 0);
        close(fd);

        D3D11_TEXTURE2D_DESC plain = desc;
        plain.MiscFlags = 0;
        Com<ID3D11Texture2D> copy;
        ASSERT_EQ(clientDevice->CreateTexture2D(&plain, nullptr, &copy), S_OK);
        clientContext->CopyResource(copy, opened);
        const Image image = ReadImage(clientDevice, clientContext, copy);
        if (!copies) {
            EXPECT_EQ(image.At(63, 63), (Rgba{0, 0, 0, 0})); // the pixels were the memory, now zero pages
        }
        openedMutex->ReleaseSync(0);
        EXPECT_EQ(openedMutex->AcquireSync(0, 100), E_FAIL) << (copies ? "copying" : "in place");
        CloseHandle(named);
    }
}

namespace {

// The texture's shared memory as another process that maps it sees it: every word of it can be written there.
class ForeignView {
public:
    // Where the words are in the shared memory: the layout both processes agree on.
    static constexpr size_t kRowPitch = 28;
    static constexpr size_t kPixelBytes = 32;
    static constexpr size_t kHolder = 40;
    static constexpr size_t kReleases = 44;
    static constexpr size_t kKey = 48;

    explicit ForeignView(const std::wstring& name) {
        const std::string path = "/dev/shm/" + std::string(name.begin(), name.end());
        fd_ = open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd_ >= 0) {
            void* mapped = mmap(nullptr, kHeaderBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
            header_ = mapped != MAP_FAILED ? static_cast<uint8_t*>(mapped) : nullptr;
        }
    }
    ~ForeignView() {
        if (header_ != nullptr) {
            munmap(header_, kHeaderBytes);
        }
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    ForeignView(const ForeignView&) = delete;
    ForeignView& operator=(const ForeignView&) = delete;

    bool Mapped() const { return header_ != nullptr; }
    template <typename T>
    void Put(size_t offset, T value) {
        std::memcpy(header_ + offset, &value, sizeof(value));
    }
    template <typename T>
    T Get(size_t offset) const {
        T value{};
        std::memcpy(&value, header_ + offset, sizeof(value));
        return value;
    }
    // After the cut the header is out of this view's reach too: no Put or Get any more.
    bool CutTo(off_t bytes) { return ftruncate(fd_, bytes) == 0; }

private:
    static constexpr size_t kHeaderBytes = 4096;
    int fd_ = -1;
    uint8_t* header_ = nullptr;
};

// A process that does nothing until it is killed.
class Sleeper {
public:
    Sleeper() : pid_(fork()) {
        if (pid_ == 0) {
            for (;;) {
                pause();
            }
        }
    }
    ~Sleeper() {
        if (pid_ > 0) { // never kill(-1): that would reach every process this one may signal
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Sleeper(const Sleeper&) = delete;
    Sleeper& operator=(const Sleeper&) = delete;
    bool Running() const { return pid_ > 0; }
    uint32_t Pid() const { return static_cast<uint32_t>(pid_); }

private:
    pid_t pid_;
};

// The id of a process that has ended.
uint32_t GonePid() {
    const pid_t child = fork();
    if (child == 0) {
        _exit(0);
    }
    waitpid(child, nullptr, 0);
    return static_cast<uint32_t>(child);
}

// A colour per pixel that tells rows and columns apart.
std::vector<Rgba> RgbaPattern(UINT width, UINT height, uint8_t seed) {
    std::vector<Rgba> pixels;
    for (UINT y = 0; y < height; ++y) {
        for (UINT x = 0; x < width; ++x) {
            pixels.push_back({uint8_t(x * 30 + seed), uint8_t(y * 60 + seed), seed, 255});
        }
    }
    return pixels;
}

void ExpectPixels(const Image& image, const std::vector<Rgba>& expected) {
    ASSERT_EQ(size_t(image.width) * image.height, expected.size());
    for (UINT y = 0; y < image.height; ++y) {
        for (UINT x = 0; x < image.width; ++x) {
            ASSERT_EQ(image.At(x, y), expected[size_t(y) * image.width + x]) << x << "," << y;
        }
    }
}

const HRESULT kTimeout = static_cast<HRESULT>(WAIT_TIMEOUT);
const HRESULT kAbandoned = static_cast<HRESULT>(WAIT_ABANDONED);

} // namespace

// Any process that maps the texture can write the keyed mutex's words: whatever they hold, an acquisition
// ends within its time, and a holder that is gone leaves the mutex abandoned.
TEST_F(SharedTextureTest, ForgedKeyedMutexWordsNeverHoldAnAcquisitionPastItsTime) {
    CreateShared(4, 4);
    ForeignView foreign(name);
    ASSERT_TRUE(foreign.Mapped());
    const Sleeper live;
    ASSERT_TRUE(live.Running());
    const uint32_t gone = GonePid();
    struct Case {
        const char* name;
        uint32_t holder;
        uint32_t releases;
        uint64_t key;
        HRESULT expected;
    };
    const Case cases[] = {
        {"HolderThatNoProcessCanBe", 0xffffffffu, 0, 0, kTimeout},
        {"HolderAnotherLiveProcess", live.Pid(), 0, 0, kTimeout},
        {"HolderThisProcessElsewhere", static_cast<uint32_t>(getpid()), 0, 0, kTimeout},
        {"JunkReleaseCountWhileHeld", live.Pid(), 0xdeadbeefu, 0, kTimeout},
        {"FreeUnderAnotherKey", 0, 0, 7, kTimeout},
        {"JunkReleaseCountWhileFree", 0, 0xdeadbeefu, 0, S_OK},
        {"HolderGone", gone, 0, 0, kAbandoned},
        {"HolderGoneUnderAnotherKey", gone, 0, 7, kAbandoned},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        foreign.Put(ForeignView::kHolder, c.holder);
        foreign.Put(ForeignView::kReleases, c.releases);
        foreign.Put(ForeignView::kKey, c.key);
        const auto start = std::chrono::steady_clock::now();
        const HRESULT result = mutex->AcquireSync(0, 5);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        EXPECT_EQ(result, c.expected);
        if (result == S_OK || result == kAbandoned) {
            EXPECT_EQ(foreign.Get<uint32_t>(ForeignView::kHolder), static_cast<uint32_t>(getpid()));
            EXPECT_EQ(mutex->ReleaseSync(0), S_OK);
        }
        // Free words again: the mutex is as good as before.
        foreign.Put(ForeignView::kHolder, 0u);
        foreign.Put(ForeignView::kKey, uint64_t(0));
        ASSERT_EQ(mutex->AcquireSync(0, 5), S_OK);
        ASSERT_EQ(mutex->ReleaseSync(0), S_OK);
    }
    CloseShared();
}

// A holder that dies wakes nobody: a waiter finds out within its wait, not at its end.
TEST_F(SharedTextureTest, AHolderThatDiesDuringAWaitLeavesTheMutexAbandoned) {
    CreateShared(4, 4);
    ForeignView foreign(name);
    ASSERT_TRUE(foreign.Mapped());
    auto holder = std::make_unique<Sleeper>();
    ASSERT_TRUE(holder->Running());
    foreign.Put(ForeignView::kHolder, holder->Pid());
    std::thread death([&holder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        holder.reset();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(mutex->AcquireSync(0, 20000), kAbandoned);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    death.join();
    EXPECT_EQ(mutex->ReleaseSync(0), S_OK);
    CloseShared();
}

// A description rewritten after the sides opened the texture is not theirs: each copies its own pixels, with
// its own row pitch, and a later opener is refused.
TEST_F(SharedTextureTest, ADescriptionForgedAfterOpeningChangesNoCopy) {
    constexpr UINT kWidth = 8;
    constexpr UINT kHeight = 4;
    CreateShared(kWidth, kHeight);
    context->Flush();
    Com<ID3D11Texture2D> opened;
    Com<IDXGIKeyedMutex> clientMutex;
    ASSERT_NO_FATAL_FAILURE(OpenAsClient(opened, clientMutex));
    ForeignView foreign(name);
    ASSERT_TRUE(foreign.Mapped());

    struct Case {
        const char* name;
        uint32_t rowPitch;
        uint64_t pixelBytes;
    };
    const Case cases[] = {
        {"RowPitchPastAnyMapping", 0xfffffff0u, kWidth * 4 * kHeight},
        {"PixelsPastTheMapping", kWidth * 4, uint64_t(1) << 40},
        {"ShorterRowsAndFewerPixels", 4, 16},
    };
    uint8_t seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        foreign.Put(ForeignView::kRowPitch, c.rowPitch);
        foreign.Put(ForeignView::kPixelBytes, c.pixelBytes);

        // The client's frame reaches the compositor...
        const std::vector<Rgba> frame = RgbaPattern(kWidth, kHeight, seed++);
        ASSERT_EQ(clientMutex->AcquireSync(0, 1000), S_OK);
        clientContext->UpdateSubresource(opened, 0, nullptr, frame.data(), kWidth * 4, 0);
        ASSERT_EQ(clientMutex->ReleaseSync(1), S_OK);
        ASSERT_EQ(mutex->AcquireSync(1, 1000), S_OK);
        ExpectPixels(Read(shared), frame);

        // ... and the compositor's reaches the client.
        const std::vector<Rgba> answer = RgbaPattern(kWidth, kHeight, seed++);
        context->UpdateSubresource(shared, 0, nullptr, answer.data(), kWidth * 4, 0);
        ASSERT_EQ(mutex->ReleaseSync(0), S_OK);
        ASSERT_EQ(clientMutex->AcquireSync(0, 1000), S_OK);
        ExpectPixels(ReadImage(clientDevice, clientContext, opened), answer);
        ASSERT_EQ(clientMutex->ReleaseSync(0), S_OK);

        Com<ID3D11Texture2D> late;
        EXPECT_EQ(clientDevice1->OpenSharedResourceByName(name.c_str(), 0x80000001, IID_ID3D11Texture2D,
                                                          reinterpret_cast<void**>(&late)),
                  E_INVALIDARG);
    }
    clientMutex.Reset();
    opened.Reset();
    CloseShared();
}

// A process that cuts the texture's memory short takes the sharing down with it, and nothing else: every
// side's acquisition fails from then on, and each texture goes on as a texture of its own device.
TEST_F(SharedTextureTest, AcquisitionFailsOnceTheMemoryWasCutShort) {
    struct Case {
        const char* name;
        bool clientFrameWaiting; // published by the client, not yet taken in
        bool heldHere;           // the compositor holds the key, with a frame of its own to publish
        off_t cutTo = 0;
        UINT64 key = 0; // the key the client gives the mutex back under, and the one asked for after the cut
    };
    const Case cases[] = {
        {"WhileFree", false, false},
        {"WithAFrameWaiting", true, false},
        {"WhileHeldHere", false, true},
        {"UnderAnotherKey", false, false, 0, 1},
        {"ToTheHeaderWithAFrameWaiting", true, false, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CreateShared(8, 4);
        context->Flush();
        Com<ID3D11Texture2D> opened;
        Com<IDXGIKeyedMutex> clientMutex;
        ASSERT_NO_FATAL_FAILURE(OpenAsClient(opened, clientMutex));
        Com<ID3D11RenderTargetView> clientView;
        ASSERT_EQ(clientDevice->CreateRenderTargetView(opened, nullptr, &clientView), S_OK);
        ASSERT_EQ(clientMutex->AcquireSync(0, 1000), S_OK);
        if (c.clientFrameWaiting) {
            Clear(clientContext, clientView, 0, 1, 0);
        }
        ASSERT_EQ(clientMutex->ReleaseSync(c.key), S_OK);
        if (c.heldHere) {
            ASSERT_EQ(mutex->AcquireSync(0, 1000), S_OK);
            Clear(context, sharedView, 1, 0, 0);
        }
        {
            ForeignView foreign(name);
            ASSERT_TRUE(foreign.CutTo(c.cutTo));
        }

        if (c.heldHere) {
            EXPECT_EQ(mutex->ReleaseSync(0), S_OK);
        }
        EXPECT_EQ(mutex->AcquireSync(c.key, 5), E_FAIL);
        EXPECT_EQ(mutex->AcquireSync(c.key, 5), E_FAIL) << "and on every later turn";
        EXPECT_EQ(mutex->ReleaseSync(c.key), DXGI_ERROR_INVALID_CALL) << "nothing was taken";
        EXPECT_EQ(clientMutex->AcquireSync(c.key, 5), E_FAIL);
        // Each texture still draws and reads on its own device.
        Clear(context, sharedView, 0, 0, 1);
        EXPECT_EQ(ReadOn(device, context, shared), (Rgba{0, 0, 255, 255}));
        Clear(clientContext, clientView, 1, 1, 0);
        EXPECT_EQ(ReadOn(clientDevice, clientContext, opened), (Rgba{255, 255, 0, 255}));

        clientView.Reset();
        clientMutex.Reset();
        opened.Reset();
        CloseShared();
    }
}

// A name held by anything but a texture of the system is taken: sharing under it says so at once, and what
// holds it is left as it was.
TEST_F(SharedTextureTest, ANameHeldByAFileOrAFifoIsTakenAndLeftAlone) {
    const std::string path = "/dev/shm/" + std::string(name.begin(), name.end());
    const D3D11_TEXTURE2D_DESC desc = SharedDesc(4, 4, D3D11_BIND_RENDER_TARGET);
    for (const bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "Fifo" : "PlainFile");
        if (fifo) {
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        } else {
            const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0);
            close(fd);
        }
        struct stat before {};
        ASSERT_EQ(lstat(path.c_str(), &before), 0);

        Com<ID3D11Texture2D> texture;
        ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &texture), S_OK);
        Com<IDXGIResource1> resource;
        ASSERT_EQ(texture->QueryInterface(IID_IDXGIResource1, reinterpret_cast<void**>(&resource)), S_OK);
        HANDLE taken = nullptr;
        EXPECT_EQ(resource->CreateSharedHandle(nullptr, 0x80000001, name.c_str(), &taken),
                  DXGI_ERROR_NAME_ALREADY_EXISTS);
        EXPECT_EQ(taken, nullptr);
        Com<ID3D11Texture2D> opened;
        EXPECT_EQ(clientDevice1->OpenSharedResourceByName(name.c_str(), 0x80000001, IID_ID3D11Texture2D,
                                                          reinterpret_cast<void**>(&opened)),
                  E_INVALIDARG);

        struct stat after {};
        ASSERT_EQ(lstat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        unlink(path.c_str());
    }
}
