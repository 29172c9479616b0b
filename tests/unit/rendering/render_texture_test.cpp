// Render textures: what is created, clearing and binding, shared textures opened by name in this process and
// in another one, and render textures that failed.
#include <gtest/gtest.h>

#include "scene_fixture.h"
#include "scoped_setting.h"

#include "../../../src/Rendering/Texture_D3D.h"

#include <csignal>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const Rgba kBlack{0, 0, 0, 255};
const Rgba kRed{255, 0, 0, 255};
const Rgba kGreen{0, 255, 0, 255};
const Rgba kBlue{0, 0, 255, 255};

class RenderTextureTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        name = "kest-render-texture-test-" + std::to_string(getpid());
        const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
        ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1,
                                    D3D11_SDK_VERSION, &otherDevice, nullptr, &otherContext),
                  S_OK);
        other = std::make_unique<TestBackend>();
        other->device = otherDevice;
        other->context = otherContext;
    }

    void TearDown() override {
        other->device = nullptr;
        other->context = nullptr;
        other.reset();
        otherContext.Reset();
        otherDevice.Reset();
        SceneTest::TearDown();
    }

    Rgba At(Kest::IRenderTexture& texture, UINT x = 1, UINT y = 1) {
        return ReadPixel(device, context, texture.GetTexture()->GetNativeTexture(), x, y);
    }

    std::string name;
    // A second device, as a client would have, with a backend of its own.
    Com<ID3D11Device> otherDevice;
    Com<ID3D11DeviceContext> otherContext;
    std::unique_ptr<TestBackend> other;
};

TEST_F(RenderTextureTest, SharedOrNotByTheFlag) {
    for (const bool shared : {false, true}) {
        auto texture = backend->CreateRenderTexture(24, 16, shared, name);
        ASSERT_TRUE(texture->IsValid()) << shared;
        D3D11_TEXTURE2D_DESC description{};
        texture->GetTexture()->GetNativeTexture()->GetDesc(&description);
        EXPECT_EQ(description.Width, 24u);
        EXPECT_EQ(description.Height, 16u);
        EXPECT_EQ(description.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
        EXPECT_EQ(description.BindFlags, UINT(D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE));
        EXPECT_EQ(description.MiscFlags,
                  shared ? UINT(D3D11_RESOURCE_MISC_SHARED_NTHANDLE | D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX)
                         : 0u);
        const Kest::IntRect rect = texture->GetViewport()->GetRect();
        EXPECT_EQ(rect.right, 24);
        EXPECT_EQ(rect.bottom, 16);

        // Only a shared texture has a key to take, and a name that another device opens.
        EXPECT_EQ(texture->AcquireSync(), shared);
        texture->ReleaseSync();
        auto opened = other->OpenSharedRenderTexture(name, 12345);
        EXPECT_EQ(opened->IsValid(), shared);
        if (shared) {
            // The creator's size, not any size the caller had in mind.
            opened->GetTexture()->GetNativeTexture()->GetDesc(&description);
            EXPECT_EQ(description.Width, 24u);
            EXPECT_EQ(description.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
            EXPECT_EQ(opened->GetViewport()->GetRect().right, 24);
            EXPECT_EQ(opened->GetViewport()->GetRect().bottom, 16);
            EXPECT_TRUE(opened->AcquireSync());
            // While the other side holds the key, it cannot be taken here.
            EXPECT_FALSE(texture->AcquireSync());
            opened->ReleaseSync();
            EXPECT_TRUE(texture->AcquireSync());
            texture->ReleaseSync();
        }
    }
}

TEST_F(RenderTextureTest, ClearsToBlackUntilGivenAnotherColour) {
    auto texture = backend->CreateRenderTexture(4, 4, false, "");
    texture->Clear();
    EXPECT_EQ(At(*texture), kBlack);
    texture->SetClearColor(0, 0, 1, 1);
    texture->Clear();
    EXPECT_EQ(At(*texture), kBlue);
}

TEST_F(RenderTextureTest, BindingTheTargetLeavesTheViewportToBindViewport) {
    auto texture = backend->CreateRenderTexture(32, 8, false, "");
    const D3D11_VIEWPORT before{1, 2, 3, 4, 0, 1};
    context->RSSetViewports(1, &before);
    texture->BindTarget();
    Com<ID3D11RenderTargetView> targetView;
    Com<ID3D11DepthStencilView> depthView;
    context->OMGetRenderTargets(1, &targetView, &depthView);
    EXPECT_NE(targetView.get(), nullptr);
    EXPECT_NE(depthView.get(), nullptr);
    UINT count = 1;
    D3D11_VIEWPORT bound{};
    context->RSGetViewports(&count, &bound);
    EXPECT_EQ(bound.Width, 3.0f);

    texture->BindViewport();
    context->RSGetViewports(&count, &bound);
    EXPECT_EQ(bound.TopLeftX, 0.0f);
    EXPECT_EQ(bound.Width, 32.0f);
    EXPECT_EQ(bound.Height, 8.0f);
}

TEST_F(RenderTextureTest, ItsTextureAndViewportOutliveIt) {
    auto texture = backend->CreateRenderTexture(4, 4, false, "");
    texture->SetClearColor(1, 0, 0, 1);
    texture->Clear();
    std::shared_ptr<Kest::ITexture> colour = texture->GetTexture();
    std::shared_ptr<Kest::IViewport> viewport = texture->GetViewport();
    texture.reset();
    EXPECT_TRUE(colour->IsValid());
    EXPECT_EQ(ReadPixel(device, context, colour->GetNativeTexture(), 2, 2), kRed);
    EXPECT_EQ(viewport->GetRect().right, 4);
}

// What failed stays harmless: nothing is drawn, bound or acquired, and a viewport is still handed out.
void ExpectHarmless(Kest::IRenderTexture& texture, ID3D11DeviceContext* context) {
    EXPECT_FALSE(texture.IsValid());
    texture.Clear();
    texture.BindTarget();
    texture.BindViewport();
    EXPECT_FALSE(texture.AcquireSync());
    texture.ReleaseSync();
    Com<ID3D11RenderTargetView> targetView;
    context->OMGetRenderTargets(1, &targetView, nullptr);
    EXPECT_EQ(targetView.get(), nullptr);
    ASSERT_NE(texture.GetViewport(), nullptr);
    const Kest::IntRect rect = texture.GetViewport()->GetRect();
    EXPECT_EQ(rect.right - rect.left, 0);
    EXPECT_EQ(rect.bottom - rect.top, 0);
    ASSERT_NE(texture.GetTexture(), nullptr);
    EXPECT_FALSE(texture.GetTexture()->IsValid());
}

TEST_F(RenderTextureTest, ATextureThatCouldNotBeMadeLogsOnceAndStaysHarmless) {
    std::shared_ptr<Kest::IRenderTexture> texture;
    testing::internal::CaptureStderr();
    {
        ScopedSetting failing("KEST_SIM_D3D11_FAIL", "CreateTexture2D");
        texture = backend->CreateRenderTexture(4, 4, true, name);
    }
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors, "Could not create D3D Texture2D\n");
    ExpectHarmless(*texture, context);
    EXPECT_FALSE(other->OpenSharedRenderTexture(name, 0)->IsValid());
}

TEST_F(RenderTextureTest, ANameThatDoesNotOpenIsNotLogged) {
    testing::internal::CaptureStderr();
    auto texture = other->OpenSharedRenderTexture(name + "-nobody", 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ExpectHarmless(*texture, otherContext);
}

// A name already taken is logged; the texture still works here, and the first owner keeps the name.
TEST_F(RenderTextureTest, ANameThatCannotBeGivenOutLeavesTheTextureUsableHere) {
    auto first = backend->CreateRenderTexture(4, 4, true, name);
    testing::internal::CaptureStderr();
    auto second = backend->CreateRenderTexture(8, 8, true, name);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("Could not create shared handle for D3D Texture2D"), std::string::npos) << errors;
    ASSERT_TRUE(second->IsValid());
    second->SetClearColor(0, 1, 0, 1);
    second->Clear();
    EXPECT_EQ(At(*second), kGreen);
    EXPECT_TRUE(second->AcquireSync());
    second->ReleaseSync();
    EXPECT_EQ(other->OpenSharedRenderTexture(name, 0)->GetViewport()->GetRect().right, 4);
}

// Runs the probe on the shared texture; with hold, returns once the probe holds the key and leaves it running
// with its standard input in *input.
int RunProbe(const std::string& name, const std::vector<std::string>& arguments, pid_t* running = nullptr,
             FILE** input = nullptr) {
    int toProbe[2];
    int fromProbe[2];
    if (pipe(toProbe) != 0 || pipe(fromProbe) != 0) {
        return -1;
    }
    const pid_t child = fork();
    if (child == 0) {
        dup2(toProbe[0], STDIN_FILENO);
        dup2(fromProbe[1], STDOUT_FILENO);
        close(toProbe[1]);
        close(fromProbe[0]);
        std::vector<char*> argv = {const_cast<char*>(KEST_RENDER_TEXTURE_PROBE_PATH),
                                   const_cast<char*>(name.c_str())};
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        execv(KEST_RENDER_TEXTURE_PROBE_PATH, argv.data());
        _exit(127);
    }
    close(toProbe[0]);
    close(fromProbe[1]);
    FILE* output = fdopen(fromProbe[0], "r");
    if (running) {
        char line[16] = {};
        const bool held = std::fgets(line, sizeof(line), output) != nullptr && std::string(line) == "held\n";
        std::fclose(output);
        *running = child;
        *input = fdopen(toProbe[1], "w");
        return held ? 0 : -1;
    }
    std::fclose(output);
    close(toProbe[1]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int Finish(pid_t child, FILE* input) {
    std::fclose(input);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Another process opens the texture by name, sees the first clear, draws under key 0 and gives it back; here
// the key is then taken within the 5 ms and the new frame copied. While the other side holds the key, taking
// it times out and nothing is copied.
TEST_F(RenderTextureTest, CrossesToAnotherProcessAtTheKeyedMutex) {
    auto shared = backend->CreateRenderTexture(8, 8, true, name);
    shared->SetClearColor(1, 0, 0, 1);
    shared->Clear();
    context->Flush();
    auto copy = backend->CreateRenderTexture(8, 8, false, "");
    copy->Clear();

    ASSERT_EQ(RunProbe(name, {"write", "255", "0", "0"}), 0);
    ASSERT_TRUE(shared->AcquireSync());
    EXPECT_EQ(shared->GetTexture()->CopyTo(copy->GetTexture().get()), Kest::BACKEND_OK);
    shared->ReleaseSync();
    EXPECT_EQ(At(*copy, 4, 4), kBlue);

    pid_t probe = 0;
    FILE* probeInput = nullptr;
    ASSERT_EQ(RunProbe(name, {"hold"}, &probe, &probeInput), 0);
    if (shared->AcquireSync()) {
        ADD_FAILURE() << "took a key the other process holds";
        shared->GetTexture()->CopyTo(copy->GetTexture().get());
    }
    // A release here gives back nothing this side does not hold.
    shared->ReleaseSync();
    EXPECT_EQ(At(*copy, 4, 4), kBlue);
    EXPECT_EQ(Finish(probe, probeInput), 0);

    ASSERT_TRUE(shared->AcquireSync());
    shared->GetTexture()->CopyTo(copy->GetTexture().get());
    shared->ReleaseSync();
    EXPECT_EQ(At(*copy, 4, 4), kGreen);
}

// A key held elsewhere is a turn missed; memory cut short under the texture is the sharing lost for good, on
// each side that meets it.
TEST_F(RenderTextureTest, SharingIsLostOnlyOnceTheMemoryIsCutShort) {
    auto shared = backend->CreateRenderTexture(4, 4, true, name);
    auto opened = other->OpenSharedRenderTexture(name, 0);
    ASSERT_TRUE(opened->IsValid());
    ASSERT_TRUE(opened->AcquireSync());
    EXPECT_FALSE(shared->AcquireSync());
    EXPECT_FALSE(shared->IsSharingLost());
    opened->ReleaseSync();

    const int fd = shm_open(("/" + name).c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 0), 0);
    close(fd);
    for (Kest::IRenderTexture* side : {shared.get(), opened.get()}) {
        EXPECT_FALSE(side->AcquireSync());
        EXPECT_TRUE(side->IsSharingLost());
        side->ReleaseSync();
        EXPECT_FALSE(side->AcquireSync()) << "and on every later turn";
    }
    // The texture itself goes on here.
    shared->SetClearColor(0, 1, 0, 1);
    shared->Clear();
    EXPECT_EQ(At(*shared), kGreen);
}

// Closing the name leaves the texture shared with whoever opened it, and frees the name for a new texture,
// whose name the old texture's end leaves alone.
TEST_F(RenderTextureTest, ClosingTheNameKeepsTheTextureSharedAndFreesTheName) {
    auto shared = backend->CreateRenderTexture(4, 4, true, name);
    auto opened = other->OpenSharedRenderTexture(name, 0);
    ASSERT_TRUE(opened->IsValid());
    shared->CloseSharedName();
    EXPECT_FALSE(shared->HoldsSharedName());
    EXPECT_FALSE(other->OpenSharedRenderTexture(name, 0)->IsValid());

    ASSERT_TRUE(opened->AcquireSync());
    EXPECT_FALSE(shared->AcquireSync());
    opened->ReleaseSync();
    EXPECT_TRUE(shared->AcquireSync());
    shared->ReleaseSync();

    auto successor = backend->CreateRenderTexture(4, 4, true, name);
    EXPECT_TRUE(successor->HoldsSharedName());
    shared.reset();
    EXPECT_TRUE(other->OpenSharedRenderTexture(name, 0)->IsValid());
}

} // namespace
