// Devices made on an adapter, and textures shared within the process through D3D11_RESOURCE_MISC_SHARED
// handles.
#include <gtest/gtest.h>

#include "com_holder.h"
#include "d3d11_device_fixture.h"
#include "kest_platform/dxgi_adapter.h"
#include "pixels.h"

#include <d3d11_1.h>

namespace {

// Gets an adapter from CreateDxgiAdapter and expects a non-empty description but no output at
// index 0. Each driver type is then tried on it: only D3D_DRIVER_TYPE_UNKNOWN may make a device,
// because D3D11CreateDevice refuses an explicit adapter paired with any other driver type.
TEST(Adapter, DevicesAreMadeOnTheLayersAdaptersOnly) {
    Com<IDXGIAdapter> adapter;
    ASSERT_EQ(kest::platform::CreateDxgiAdapter(&adapter), S_OK);
    DXGI_ADAPTER_DESC desc{};
    EXPECT_EQ(adapter->GetDesc(&desc), S_OK);
    EXPECT_NE(desc.Description[0], 0);
    Com<IDXGIOutput> output;
    EXPECT_EQ(adapter->EnumOutputs(0, &output), DXGI_ERROR_NOT_FOUND);

    struct Case {
        D3D_DRIVER_TYPE driverType;
        HRESULT expected;
    };
    // The driver type is streamed into the failure message so that a failing row can be told apart
    // from the other.
    for (const Case c : {Case{D3D_DRIVER_TYPE_UNKNOWN, S_OK}, Case{D3D_DRIVER_TYPE_HARDWARE, E_INVALIDARG}}) {
        Com<ID3D11Device> device;
        Com<ID3D11DeviceContext> context;
        EXPECT_EQ(D3D11CreateDevice(adapter, c.driverType, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &device,
                                    nullptr, &context),
                  c.expected)
            << c.driverType;
        // The device pointer must be set exactly when the call succeeds; on E_INVALIDARG it has to
        // stay null.
        EXPECT_EQ(device.get() != nullptr, c.expected == S_OK);
    }

    // An adapter of the device's own comes back from IDXGIDevice and makes a device too.
    Com<ID3D11Device> device;
    ASSERT_EQ(D3D11CreateDevice(adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                &device, nullptr, nullptr),
              S_OK);
    Com<IDXGIDevice> dxgiDevice;
    // GetAdapter returns the adapter that the device reports for itself, and that adapter must be
    // accepted as readily as the one it came from.
    ASSERT_EQ(device->QueryInterface(IID_IDXGIDevice, reinterpret_cast<void**>(&dxgiDevice)), S_OK);
    Com<IDXGIAdapter> own;
    ASSERT_EQ(dxgiDevice->GetAdapter(&own), S_OK);
    Com<ID3D11Device> second;
    EXPECT_EQ(D3D11CreateDevice(own, D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                &second, nullptr, nullptr),
              S_OK);
}

// The device here is made with a null adapter and the hardware driver type, so no adapter object
// is passed in at all.
TEST(Adapter, AForeignAdapterIsRefused) {
    Com<ID3D11Device> device;
    Com<IDXGIDevice> dxgiDevice;
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                &device, nullptr, nullptr),
              S_OK);
    // Any object that is not one of the layer's adapters, here the device under another interface.
    ASSERT_EQ(device->QueryInterface(IID_IDXGIDevice, reinterpret_cast<void**>(&dxgiDevice)), S_OK);
    Com<ID3D11Device> other;
    // The IDXGIDevice pointer is passed off as an adapter through a cast. The call must recognise
    // it as none of its own adapters and refuse it with E_INVALIDARG instead of using it.
    EXPECT_EQ(D3D11CreateDevice(reinterpret_cast<IDXGIAdapter*>(dxgiDevice.get()), D3D_DRIVER_TYPE_UNKNOWN,
                                nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &other, nullptr, nullptr),
              E_INVALIDARG);
}

// Builds on the fixture's `device` and `context`, adding helpers for an 8x4 texture and its shared
// handle.
class LegacySharedTextureTest : public D3D11DeviceTest {
protected:
    // The texture is 8x4 B8G8R8A8 with render-target and shader-resource binding, and the caller
    // picks the misc flags. EXPECT rather than ASSERT is used, so on failure the test goes on with
    // a null texture.
    Com<ID3D11Texture2D> MakeTexture(ID3D11Device* on, UINT miscFlags) {
        D3D11_TEXTURE2D_DESC desc{};
        desc.Width = 8;
        desc.Height = 4;
        desc.MipLevels = 1;
        desc.ArraySize = 1;
        desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
        desc.SampleDesc.Count = 1;
        desc.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
        desc.MiscFlags = miscFlags;
        Com<ID3D11Texture2D> texture;
        EXPECT_EQ(on->CreateTexture2D(&desc, nullptr, &texture), S_OK);
        return texture;
    }

    // `handle` starts as 1 rather than null, so a call that writes nothing shows up. Callers that
    // expect failure check that the call wrote null into it.
    HANDLE SharedHandleOf(ID3D11Texture2D* texture, HRESULT expected = S_OK) {
        Com<IDXGIResource> resource;
        EXPECT_EQ(texture->QueryInterface(IID_IDXGIResource, reinterpret_cast<void**>(&resource)), S_OK);
        HANDLE handle = reinterpret_cast<HANDLE>(1);
        EXPECT_EQ(resource->GetSharedHandle(&handle), expected);
        return handle;
    }
};

TEST_F(LegacySharedTextureTest, OpensTheSameImageOnTheCreatingDevice) {
    Com<ID3D11Texture2D> texture = MakeTexture(device, D3D11_RESOURCE_MISC_SHARED);
    const HANDLE handle = SharedHandleOf(texture);
    ASSERT_NE(handle, nullptr);
    // A second request for the same texture must return the identical handle value, not a fresh
    // one.
    EXPECT_EQ(SharedHandleOf(texture), handle) << "one handle per texture";

    Com<ID3D11Texture2D> opened;
    ASSERT_EQ(device->OpenSharedResource(handle, IID_ID3D11Texture2D, reinterpret_cast<void**>(&opened)),
              S_OK);
    // What is drawn through the opened texture is in the creator's image.
    Com<ID3D11RenderTargetView> view;
    ASSERT_EQ(device->CreateRenderTargetView(opened, nullptr, &view), S_OK);
    // The clear goes through the opened texture, but the pixel at (3, 2) is read from the creating
    // texture. A match shows that both name one image.
    const FLOAT blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    context->ClearRenderTargetView(view, blue);
    EXPECT_EQ(ReadPixel(device, context, texture, 3, 2), (Rgba{255, 0, 0, 255})); // bytes in B, G, R, A order

    // Opened texture and view released: the creator's reference still keeps the handle open.
    view.Reset();
    // Only the opened texture is released here, so the creator still holds the image and a reopen
    // must succeed.
    opened.Reset();
    ASSERT_EQ(device->OpenSharedResource(handle, IID_ID3D11Texture2D, reinterpret_cast<void**>(&opened)),
              S_OK);
    opened.Reset();
    // Once the creating texture is gone, no reference is left. Opening the handle again must fail,
    // and the output, preset to 1, must come back null.
    texture.Reset();
    void* result = reinterpret_cast<void*>(1);
    EXPECT_EQ(device->OpenSharedResource(handle, IID_ID3D11Texture2D, &result), E_INVALIDARG);
    EXPECT_EQ(result, nullptr);
}

TEST_F(LegacySharedTextureTest, RefusedWithoutTheFlagOnOtherDevicesAndForUnknownHandles) {
    Com<ID3D11Texture2D> plain = MakeTexture(device, 0);
    // A texture made without D3D11_RESOURCE_MISC_SHARED has no handle: the call fails and writes
    // null.
    EXPECT_EQ(SharedHandleOf(plain, E_INVALIDARG), nullptr);

    Com<ID3D11Texture2D> texture = MakeTexture(device, D3D11_RESOURCE_MISC_SHARED);
    const HANDLE handle = SharedHandleOf(texture);
    Com<ID3D11Device> other;
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                &other, nullptr, nullptr),
              S_OK);
    Com<ID3D11Texture2D> opened;
    // A handle is only accepted by the device that created its texture; a second device in the
    // same process is refused.
    EXPECT_EQ(other->OpenSharedResource(handle, IID_ID3D11Texture2D, reinterpret_cast<void**>(&opened)),
              E_INVALIDARG);
    // An arbitrary value that was never handed out as a handle is refused.
    EXPECT_EQ(device->OpenSharedResource(reinterpret_cast<HANDLE>(0x7777), IID_ID3D11Texture2D,
                                         reinterpret_cast<void**>(&opened)),
              E_INVALIDARG);
    // A valid handle with a null output pointer is still refused.
    EXPECT_EQ(device->OpenSharedResource(handle, IID_ID3D11Texture2D, nullptr), E_INVALIDARG);
}

} // namespace
