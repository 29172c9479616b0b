// A compositor makes textures for each client that registers and releases them when it goes: over many
// clients the device's image memory and the process's heap stay where the first clients left them.
#include <malloc.h>

#include <chrono>
#include <thread>

#include "d3d11_fixture.h"
#include "kest_platform/d3d11_statistics.h"

namespace {

// Bytes the heap holds: counted by the sanitizer runtime where it serves the heap, else the C library's
// arena and mappings, free parts included (where a hole no later allocation can fill stays).
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));
size_t HeapBytes() {
    if (__sanitizer_get_current_allocated_bytes != nullptr) {
        return __sanitizer_get_current_allocated_bytes();
    }
    const struct mallinfo2 info = mallinfo2();
    return info.arena + info.hblkhd;
}

} // namespace

TEST_F(D3D11Test, ClientTextureChurnHoldsBoundedImageMemory) {
    BindProgram(kColourShader);
    ID3D11Buffer* quad = MakeVertexBuffer(Quad(-0.5f, -0.5f, 0.5f, 0.5f, 0.5f, kGreen));
    const UINT stride = sizeof(Vertex);
    const UINT offset = 0;
    context->IASetVertexBuffers(0, 1, &quad, &stride, &offset);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    const D3D11_VIEWPORT viewport{0, 0, 640, 720, 0, 1};
    context->RSSetViewports(1, &viewport);
    D3D11_TEXTURE2D_DESC eye{};
    eye.Width = 640;
    eye.Height = 720;
    eye.MipLevels = 1;
    eye.ArraySize = 1;
    eye.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    eye.SampleDesc.Count = 1;
    eye.Usage = D3D11_USAGE_DEFAULT;
    eye.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;

    constexpr int kClients = 600;
    constexpr int kSettled = 100;
    size_t firstClientBytes = 0;
    size_t mostBytes = 0;
    size_t heapAfterSettling = 0;
    for (int client = 1; client <= kClients; ++client) {
        // A client's two eyes: one drawn into, one never written.
        Com<ID3D11Texture2D> left;
        Com<ID3D11Texture2D> right;
        Com<ID3D11RenderTargetView> leftTarget;
        Com<ID3D11ShaderResourceView> leftView;
        Com<ID3D11ShaderResourceView> rightView;
        ASSERT_EQ(device->CreateTexture2D(&eye, nullptr, &left), S_OK);
        ASSERT_EQ(device->CreateTexture2D(&eye, nullptr, &right), S_OK);
        ASSERT_EQ(device->CreateRenderTargetView(left, nullptr, &leftTarget), S_OK);
        ASSERT_EQ(device->CreateShaderResourceView(left, nullptr, &leftView), S_OK);
        ASSERT_EQ(device->CreateShaderResourceView(right, nullptr, &rightView), S_OK);
        ID3D11RenderTargetView* targets[] = {leftTarget};
        context->OMSetRenderTargets(1, targets, nullptr);
        const float blue[4] = {0, 0, 1, 1};
        context->ClearRenderTargetView(leftTarget, blue);
        context->Draw(6, 0);
        context->OMSetRenderTargets(0, nullptr, nullptr);
        context->Flush();
        const size_t bytes = kest::platform::ImageMemoryBytes(device);
        if (client == 1) {
            firstClientBytes = bytes;
        }
        mostBytes = std::max(mostBytes, bytes);
        left.Reset();
        right.Reset();
        leftTarget.Reset();
        leftView.Reset();
        rightView.Reset();
        // Each client's textures are destroyed before the next registers, so each finds the same memory.
        ASSERT_EQ(SettledDeferredDestructions(device), 0u);
        if (client == kSettled) {
            heapAfterSettling = HeapBytes();
        }
    }
    EXPECT_GT(firstClientBytes, 0u);
    EXPECT_EQ(mostBytes, firstClientBytes);
    // Without reuse the C library kept a hole of about 3 MB per client here, 1.5 GB in all.
    EXPECT_LE(HeapBytes(), heapAfterSettling + (16u << 20));
    // Unused, the memory goes back to the system after a few seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (kest::platform::ImageMemoryBytes(device) != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(kest::platform::ImageMemoryBytes(device), 0u);
}
