/*
 * Creates a hardware device and immediate context for each test from the fixture's feature levels
 * and flags. It can bind a render target with a viewport over all of it. At tear-down it releases
 * everything before checking for validation messages.
 */
#include "d3d11_device_fixture.h"

#include <utility>

#include "validation_guard.h"

D3D11DeviceTest::D3D11DeviceTest()
    : D3D11DeviceTest({D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0}, D3D11_CREATE_DEVICE_BGRA_SUPPORT) {}

D3D11DeviceTest::D3D11DeviceTest(std::vector<D3D_FEATURE_LEVEL> featureLevels, UINT creationFlags)
    : featureLevels_(std::move(featureLevels)), creationFlags_(creationFlags) {}

void D3D11DeviceTest::SetUp() {
    // ASSERT ends SetUp on failure, and gtest then skips the test body, so no test runs with a
    // null device.
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, creationFlags_,
                                featureLevels_.data(), UINT(featureLevels_.size()), D3D11_SDK_VERSION,
                                &device, nullptr, &context),
              S_OK);
}

void D3D11DeviceTest::TearDown() {
    // The target and its view are released first. The context is then cleared of bindings and
    // flushed, and the device goes last, so the check below runs with nothing left held.
    targetView.Reset();
    target.Reset();
    if (context) {
        context->ClearState();
        context->Flush();
    }
    context.Reset();
    device.Reset();
    ExpectNoValidationMessages();
}

void D3D11DeviceTest::BindTarget(UINT width, UINT height) {
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc = {1, 0};
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
    // Com's operator& releases any earlier target and view first, so a second call replaces the
    // first binding without leaking.
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &target), S_OK);
    ASSERT_EQ(device->CreateRenderTargetView(target, nullptr, &targetView), S_OK);
    ID3D11RenderTargetView* views[] = {targetView};
    context->OMSetRenderTargets(1, views, nullptr);
    const D3D11_VIEWPORT viewport{0.0f, 0.0f, float(width), float(height), 0.0f, 1.0f};
    context->RSSetViewports(1, &viewport);
}
