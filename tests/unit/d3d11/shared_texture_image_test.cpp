// A shared texture made without initial data has no image until it is first needed: naming it makes none and
// submits nothing, so a set of names refused at its last costs the device nothing, however the device holds
// shared textures (its shared memory imported, or copies).
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <handleapi.h>

#include <string>

#include "d3d11_fixture.h"
#include "kest_platform/d3d11_statistics.h"
#include "scoped_setting.h"

namespace {

constexpr UINT kWidth = 640;
constexpr UINT kHeight = 720;

void MakeShared(ID3D11Device* device, Com<ID3D11Texture2D>& texture) {
    const D3D11_TEXTURE2D_DESC desc =
        SharedDesc(kWidth, kHeight, D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE);
    EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &texture), S_OK);
}

HRESULT Name(ID3D11Texture2D* texture, const std::string& name, HANDLE& handle) {
    Com<IDXGIResource1> resource;
    EXPECT_EQ(texture->QueryInterface(IID_IDXGIResource1, reinterpret_cast<void**>(&resource)), S_OK);
    const std::wstring wide(name.begin(), name.end());
    return resource->CreateSharedHandle(nullptr, DXGI_SHARED_RESOURCE_READ | DXGI_SHARED_RESOURCE_WRITE,
                                        wide.c_str(), &handle);
}

} // namespace

// Four names claimed one after another, the last taken by another process; a Flush between the claims and
// after them, as a render loop publishing what it named would make.
TEST(SharedTextureImageTest, NamesRefusedAtTheLastMakeNoImageAndSubmitNothing) {
    const std::string prefix = "kest-d3d11-image-test-" + std::to_string(getpid());
    for (const bool copies : {false, true}) {
        SCOPED_TRACE(copies ? "copying" : "importing");
        Com<ID3D11Device> device;
        Com<ID3D11DeviceContext> context;
        {
            ScopedSetting import("KEST_D3D11_HOST_IMPORT", copies ? "0" : nullptr);
            ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                        D3D11_SDK_VERSION, &device, nullptr, &context),
                      S_OK);
        }
        ASSERT_EQ(kest::platform::SharedTexturesInPlace(device), !copies);
        const std::string taken = prefix + "_right1";
        const int squatter = shm_open(("/" + taken).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(squatter, 0);
        context->Flush();
        const size_t work = kest::platform::SubmittedWorkCount(device);
        const size_t bytes = kest::platform::ImageMemoryBytes(device);

        for (int round = 0; round < 3; ++round) {
            Com<ID3D11Texture2D> textures[4];
            HANDLE handles[4] = {};
            const char* suffixes[4] = {"_left0", "_right0", "_left1", "_right1"};
            for (int i = 0; i < 4; ++i) {
                MakeShared(device, textures[i]);
                ASSERT_NE(textures[i].get(), nullptr);
                EXPECT_EQ(Name(textures[i], prefix + suffixes[i], handles[i]),
                          i < 3 ? S_OK : DXGI_ERROR_NAME_ALREADY_EXISTS)
                    << suffixes[i];
                context->Flush();
            }
            for (int i = 0; i < 4; ++i) {
                EXPECT_FALSE(kest::platform::TextureHasImage(textures[i])) << suffixes[i];
                if (handles[i] != nullptr) {
                    CloseHandle(handles[i]);
                }
            }
        }
        context->Flush();
        EXPECT_EQ(kest::platform::SubmittedWorkCount(device), work);
        EXPECT_EQ(kest::platform::ImageMemoryBytes(device), bytes);
        close(squatter);
        shm_unlink(("/" + taken).c_str());

        // The image comes at the first need, with the texture's contents as Direct3D gives them.
        Com<ID3D11Texture2D> used;
        MakeShared(device, used);
        HANDLE handle = nullptr;
        ASSERT_EQ(Name(used, prefix + "_used", handle), S_OK);
        Com<ID3D11RenderTargetView> view;
        ASSERT_EQ(device->CreateRenderTargetView(used, nullptr, &view), S_OK);
        EXPECT_TRUE(kest::platform::TextureHasImage(used));
        EXPECT_EQ(ReadImage(device, context, used).At(kWidth - 1, kHeight - 1), (Rgba{0, 0, 0, 0}));
        const float red[4] = {1, 0, 0, 1};
        context->ClearRenderTargetView(view, red);
        EXPECT_EQ(ReadImage(device, context, used).At(kWidth - 1, kHeight - 1), kRed);
        CloseHandle(handle);
    }
}
