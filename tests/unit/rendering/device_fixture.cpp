/*
 * Helpers for device-level rendering tests: printing and reading back single pixels, setting an
 * environment variable for one scope, collecting debug output through a hook, and a fixture that
 * creates a hardware Direct3D 11 device with an optional render target. ReadPixel reads back the
 * whole texture and picks out one pixel by row pitch. ScopedEnvironment and DebugOutputCapture
 * each put back what was there before when they are destroyed, so they nest in scope order.
 * DeviceTest::TearDown releases the target before the context and device, then checks that no
 * validation messages were raised.
 */
#include "device_fixture.h"

#include <kest_platform/debug_output.h>
#include <kest_platform/readback.h>

#include <cstdlib>
#include <ostream>

std::ostream& operator<<(std::ostream& out, const Pixel& pixel) {
    // The int casts make the byte channels print as numbers, not as characters.
    return out << "(" << int(pixel.r) << ", " << int(pixel.g) << ", " << int(pixel.b) << ", " << int(pixel.a)
               << ")";
}

Pixel ReadPixel(ID3D11Device* device, ID3D11DeviceContext* context, ID3D11Resource* texture, UINT x, UINT y) {
    std::vector<uint8_t> bytes;
    UINT width = 0;
    UINT height = 0;
    UINT rowPitch = 0;
    EXPECT_EQ(kest::platform::ReadTexture2D(device, context, texture, 0, bytes, width, height, rowPitch),
              S_OK);
    if (x >= width || y >= height) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") outside " << width << " x " << height;
        // A pixel outside the texture fails the test and returns a zeroed Pixel.
        return {};
    }
    // Rows can be wider than width * 4, so the row pitch is used: x = 2, y = 1 with a pitch of 256
    // gives offset 264.
    const uint8_t* at = bytes.data() + static_cast<size_t>(y) * rowPitch + static_cast<size_t>(x) * 4;
    return {at[0], at[1], at[2], at[3]};
}

ScopedEnvironment::ScopedEnvironment(const char* name, const char* value) : name(name) {
    if (const char* old = std::getenv(name)) {
        hadValue = true;
        // The old value is copied before setenv, because setenv may overwrite the memory getenv
        // pointed to.
        previous = old;
    }
    setenv(name, value, 1);
}

ScopedEnvironment::~ScopedEnvironment() {
    if (hadValue) {
        // Puts the previous value back, or removes the variable if it was not set before.
        setenv(name.c_str(), previous.c_str(), 1);
    } else {
        unsetenv(name.c_str());
    }
}

DebugOutputCapture::DebugOutputCapture() {
    // The hook keeps a pointer to this object, so the previous hook has to be put back before the
    // object goes away.
    previous = kest::platform::SetDebugOutputHook([this](const std::string& text) { texts.push_back(text); });
}

DebugOutputCapture::~DebugOutputCapture() {
    kest::platform::SetDebugOutputHook(previous);
}

void DeviceTest::SetUp() {
    // Tries feature level 11.1 first, then falls back to 11.0. BGRA support is requested at
    // creation.
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0};
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
                                levels, 2, D3D11_SDK_VERSION, &device, nullptr, &context),
              S_OK);
}

void DeviceTest::TearDown() {
    targetView.Reset();
    target.Reset();
    if (context) {
        // ClearState and Flush drop the context's bindings before the final release.
        context->ClearState();
        context->Flush();
    }
    context.Reset();
    device.Reset();
    ExpectNoValidationMessages();
}

void DeviceTest::BindTarget(UINT width, UINT height) {
    D3D11_TEXTURE2D_DESC description{};
    description.Width = width;
    description.Height = height;
    description.MipLevels = 1;
    description.ArraySize = 1;
    description.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    description.SampleDesc.Count = 1;
    description.Usage = D3D11_USAGE_DEFAULT;
    description.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
    ASSERT_EQ(device->CreateTexture2D(&description, nullptr, &target), S_OK);
    ASSERT_EQ(device->CreateRenderTargetView(target, nullptr, &targetView), S_OK);
    ID3D11RenderTargetView* views[] = {targetView};
    // No depth view is bound. The viewport that follows covers the whole target.
    context->OMSetRenderTargets(1, views, nullptr);
    const D3D11_VIEWPORT viewport{0.0f, 0.0f, float(width), float(height), 0.0f, 1.0f};
    context->RSSetViewports(1, &viewport);
}
