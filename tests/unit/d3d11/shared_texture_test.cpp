#include <sys/wait.h>
#include <unistd.h>

#include <handleapi.h>

#include <string>

#include "d3d11_fixture.h"
#include "scoped_environment.h"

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
        const D3D11_TEXTURE2D_DESC desc{width,
                                        height,
                                        1,
                                        1,
                                        DXGI_FORMAT_R8G8B8A8_UNORM,
                                        {1, 0},
                                        D3D11_USAGE_DEFAULT,
                                        D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE,
                                        0,
                                        D3D11_RESOURCE_MISC_SHARED_NTHANDLE |
                                            D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX};
        ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &shared), S_OK);
        Com<IDXGIResource1> resource;
        ASSERT_EQ(shared->QueryInterface(IID_IDXGIResource1, reinterpret_cast<void**>(&resource)), S_OK);
        ASSERT_EQ(resource->CreateSharedHandle(
                      nullptr, DXGI_SHARED_RESOURCE_READ | DXGI_SHARED_RESOURCE_WRITE, name.c_str(), &handle),
                  S_OK);
        ASSERT_EQ(shared->QueryInterface(IID_IDXGIKeyedMutex, reinterpret_cast<void**>(&mutex)), S_OK);
        ASSERT_EQ(device->CreateRenderTargetView(shared, nullptr, &sharedView), S_OK);
    }

    void Clear(ID3D11DeviceContext* on, ID3D11RenderTargetView* view, float r, float g, float b) {
        const float colour[4] = {r, g, b, 1.0f};
        on->ClearRenderTargetView(view, colour);
    }

    Rgba ReadOn(ID3D11Device* on, ID3D11DeviceContext* ctx, ID3D11Texture2D* texture) {
        const Image image = ReadImage(on, ctx, texture);
        return image.bytes.empty() ? Rgba{} : image.At(0, 0);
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
    const D3D11_TEXTURE2D_DESC desc{4,
                                    4,
                                    1,
                                    1,
                                    DXGI_FORMAT_R8G8B8A8_UNORM,
                                    {1, 0},
                                    D3D11_USAGE_DEFAULT,
                                    D3D11_BIND_RENDER_TARGET,
                                    0,
                                    D3D11_RESOURCE_MISC_SHARED_NTHANDLE |
                                        D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX};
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

int RunProbe(const std::wstring& name, const char* mode) {
    const std::string text(name.begin(), name.end());
    const pid_t child = fork();
    if (child == 0) {
        execl(KEST_SHARED_PROBE_PATH, KEST_SHARED_PROBE_PATH, text.c_str(), mode,
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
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

TEST_F(SharedTextureTest, FailureInjectionReachesSharingAndTheKeyedMutex) {
    CreateShared(4, 4);
    {
        ScopedEnvironment fail("KEST_SIM_D3D11_FAIL", "AcquireSync,OpenSharedResourceByName");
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
