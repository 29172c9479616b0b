// A named shared texture and a texture the same device opened by its name show each other's writes. Where
// both are one image (the device imports the shared memory and the creator was neither viewed nor written
// before it was named), a clear through either, however long the context holds it, is what every later
// command sees through the other, with or without a Flush between. Where either keeps an image of its own (a
// device that copies shared textures, a creator viewed before it was named), the other sees a write once a
// Flush has published it, and a texture's own write after that Flush is never replaced by it.
#include <handleapi.h>
#include <unistd.h>

#include <ostream>
#include <string>

#include "d3d11_fixture.h"
#include "kest_platform/d3d11_statistics.h"

namespace {

// Rows of 64 bytes, 4096 bytes in all: the packed layout that a creator viewed before it was named gives the
// shared memory is the one lavapipe lays an imported image out in, so the texture opened by the name is
// the memory itself while the creator keeps an image of its own.
constexpr UINT kWidth = 16;
constexpr UINT kHeight = 64;
constexpr float kRedClear[4] = {1, 0, 0, 1};
constexpr float kBlueClear[4] = {0, 0, 1, 1};

// How the texture that was not cleared is looked at afterwards.
enum class Through {
    Copy,                // CopyResource out of it
    ReadBack,            // read back itself
    Sample,              // sampled by a draw into another target
    PassOverHalf,        // a pass over all of it draws green into its left half, then it is read back
    PassOpenOverTheClear // as PassOverHalf, but its pass was open (a blue draw) when the other was cleared
};

// A clear of the texture looked at, blue, besides the other's red one.
enum class ReaderClear {
    Untouched,
    Before,    // before the other's clear, which wins
    AfterFlush // after the other's clear and the Flush that published it: the reader's own wins
};

struct AliasCase {
    const char* name;
    bool clearOpened; // else the creator is cleared and the opened texture looked at
    ReaderClear readerClear;
    bool flush;
    Through through;
    bool creatorViewedFirst = false; // so it keeps an image of its own wherever it is named
};

void PrintTo(const AliasCase& c, std::ostream* out) {
    *out << c.name;
}

class SharedClearTest : public D3D11Test, public testing::WithParamInterface<AliasCase> {
protected:
    void SetUp() override {
        D3D11Test::SetUp();
        const std::string text = "kest-d3d11-test-" + std::to_string(getpid()) + "-clear-alias";
        const std::wstring name(text.begin(), text.end());
        const D3D11_TEXTURE2D_DESC desc{kWidth,
                                        kHeight,
                                        1,
                                        1,
                                        DXGI_FORMAT_R8G8B8A8_UNORM,
                                        {1, 0},
                                        D3D11_USAGE_DEFAULT,
                                        D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE,
                                        0,
                                        D3D11_RESOURCE_MISC_SHARED_NTHANDLE |
                                            D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX};
        ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &creator), S_OK);
        if (GetParam().creatorViewedFirst) {
            ASSERT_EQ(device->CreateShaderResourceView(creator, nullptr, &creatorView), S_OK);
        }
        Com<IDXGIResource1> resource;
        ASSERT_EQ(creator->QueryInterface(IID_IDXGIResource1, reinterpret_cast<void**>(&resource)), S_OK);
        ASSERT_EQ(resource->CreateSharedHandle(nullptr, 0x80000001, name.c_str(), &handle), S_OK);
        Com<ID3D11Device1> device1;
        ASSERT_EQ(device->QueryInterface(IID_ID3D11Device1, reinterpret_cast<void**>(&device1)), S_OK);
        ASSERT_EQ(device1->OpenSharedResourceByName(name.c_str(), 0x80000001, IID_ID3D11Texture2D,
                                                    reinterpret_cast<void**>(&opened)),
                  S_OK);
        ASSERT_EQ(device->CreateRenderTargetView(creator, nullptr, &creatorTarget), S_OK);
        ASSERT_EQ(device->CreateRenderTargetView(opened, nullptr, &openedTarget), S_OK);
        if (creatorView == nullptr) {
            ASSERT_EQ(device->CreateShaderResourceView(creator, nullptr, &creatorView), S_OK);
        }
        ASSERT_EQ(device->CreateShaderResourceView(opened, nullptr, &openedView), S_OK);
        plain = desc;
        plain.MiscFlags = 0;
    }
    void TearDown() override {
        creatorView.Reset();
        openedView.Reset();
        creatorTarget.Reset();
        openedTarget.Reset();
        opened.Reset();
        creator.Reset();
        if (handle != nullptr) {
            CloseHandle(handle);
        }
        D3D11Test::TearDown();
    }

    // Binds `view` as the one target, with the colour program and a viewport over all of it.
    void DrawInto(ID3D11RenderTargetView* view, float x1, Rgba colour) {
        BindProgram(kColourShader);
        context->OMSetRenderTargets(1, &view, nullptr);
        const D3D11_VIEWPORT all{0, 0, kWidth, kHeight, 0, 1};
        context->RSSetViewports(1, &all);
        Draw(Quad(-1, -1, x1, 1, 0.5f, colour));
    }

    Com<ID3D11Texture2D> creator;
    Com<ID3D11Texture2D> opened;
    Com<ID3D11RenderTargetView> creatorTarget;
    Com<ID3D11RenderTargetView> openedTarget;
    Com<ID3D11ShaderResourceView> creatorView;
    Com<ID3D11ShaderResourceView> openedView;
    D3D11_TEXTURE2D_DESC plain{};
    HANDLE handle = nullptr;
};

TEST_P(SharedClearTest, AClearIsSeenThroughTheOtherTexture) {
    const AliasCase& c = GetParam();
    if (!c.flush && !(kest::platform::TextureImageIsSharedMemory(creator) &&
                      kest::platform::TextureImageIsSharedMemory(opened))) {
        GTEST_SKIP() << "the two textures keep images of their own: a write crosses at a Flush";
    }
    ID3D11RenderTargetView* cleared = c.clearOpened ? openedTarget.get() : creatorTarget.get();
    ID3D11Texture2D* reader = c.clearOpened ? creator.get() : opened.get();
    ID3D11RenderTargetView* readerTarget = c.clearOpened ? creatorTarget.get() : openedTarget.get();
    ID3D11ShaderResourceView* readerView = c.clearOpened ? creatorView.get() : openedView.get();

    if (c.through == Through::PassOpenOverTheClear) {
        DrawInto(readerTarget, 1, kBlue);
    }
    if (c.readerClear == ReaderClear::Before) {
        context->ClearRenderTargetView(readerTarget, kBlueClear);
    }
    context->ClearRenderTargetView(cleared, kRedClear);
    if (c.flush) {
        context->Flush();
    }
    if (c.readerClear == ReaderClear::AfterFlush) {
        context->ClearRenderTargetView(readerTarget, kBlueClear);
    }
    Image image;
    switch (c.through) {
    case Through::Copy: {
        Com<ID3D11Texture2D> copy;
        ASSERT_EQ(device->CreateTexture2D(&plain, nullptr, &copy), S_OK);
        context->CopyResource(copy, reader);
        image = Read(copy);
        break;
    }
    case Through::ReadBack:
        image = Read(reader);
        break;
    case Through::Sample:
        image = DrawSampling(kTextureShader, {readerView}, kWidth, kHeight);
        break;
    case Through::PassOverHalf:
    case Through::PassOpenOverTheClear:
        DrawInto(readerTarget, 0, kGreen);
        image = Read(reader);
        break;
    }
    ASSERT_FALSE(image.bytes.empty());
    const bool drawn = c.through == Through::PassOverHalf || c.through == Through::PassOpenOverTheClear;
    const Rgba last = c.readerClear == ReaderClear::AfterFlush ? kBlue : kRed;
    EXPECT_EQ(image.At(1, 1), drawn ? kGreen : last);
    EXPECT_EQ(image.At(kWidth - 1, kHeight - 1), last);
}

using enum Through;
using enum ReaderClear;
const AliasCase kCases[] = {
    // Without a Flush: the two must be one image.
    {"CreatorClearedCopiedFromOpened", false, Untouched, false, Copy},
    {"OpenedClearedCopiedFromCreator", true, Untouched, false, Copy},
    {"CreatorClearedReadBackThroughOpened", false, Untouched, false, ReadBack},
    {"OpenedClearedSampledThroughCreator", true, Untouched, false, Sample},
    {"CreatorClearedThenAPassOverOpened", false, Untouched, false, PassOverHalf},
    {"LaterClearOfCreatorBeatsTheOpenedsOwnInItsPass", false, Before, false, PassOverHalf},
    {"OpenedClearedWhileAPassOverCreatorIsOpen", true, Untouched, false, PassOpenOverTheClear},
    {"LaterClearOfOpenedBeatsTheCreatorsOwnInACopy", true, Before, false, Copy},
    // After the writer's Flush: every way the two are held.
    {"CreatorClearedFlushedCopiedFromOpened", false, Untouched, true, Copy},
    {"OpenedClearedFlushedCopiedFromCreator", true, Untouched, true, Copy},
    {"CreatorClearedFlushedReadBackThroughOpened", false, Untouched, true, ReadBack},
    {"OpenedClearedFlushedSampledThroughCreator", true, Untouched, true, Sample},
    {"CreatorClearedFlushedThenAPassOverOpened", false, Untouched, true, PassOverHalf},
    {"OpenedClearedFlushedThenAPassOverCreator", true, Untouched, true, PassOverHalf},
    {"LaterClearOfCreatorFlushedBeatsTheOpenedsOwnInItsPass", false, Before, true, PassOverHalf},
    {"LaterClearOfOpenedFlushedBeatsTheCreatorsOwnInACopy", true, Before, true, Copy},
    {"OpenedsOwnClearAfterTheCreatorsFlushStaysInACopy", false, AfterFlush, true, Copy},
    {"CreatorsOwnClearAfterTheOpenedsFlushStaysInACopy", true, AfterFlush, true, Copy},
    {"OpenedClearedFlushedCopiedFromACreatorViewedFirst", true, Untouched, true, Copy, true},
    {"OpenedClearedFlushedThenAPassOverACreatorViewedFirst", true, Untouched, true, PassOverHalf, true},
    {"ACreatorViewedFirstClearedFlushedSampledThroughOpened", false, Untouched, true, Sample, true},
};

INSTANTIATE_TEST_SUITE_P(Clears, SharedClearTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<AliasCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
