#include "d3d11_fixture.h"

#include <d3dcompiler.h>

#include <ostream>

#include "kest_platform/readback.h"

const D3D11_INPUT_ELEMENT_DESC kVertexLayout[5] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA,
     0},
    {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA,
     0},
    {"TEXCOORD", 1, DXGI_FORMAT_R32G32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA,
     0},
    {"TEXCOORD", 2, DXGI_FORMAT_R32G32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA,
     0},
    {"TEXCOORD", 3, DXGI_FORMAT_R32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
};

std::ostream& operator<<(std::ostream& out, const Rgba& c) {
    return out << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a) << ")";
}

Rgba Image::At(UINT x, UINT y) const {
    const uint8_t* p = bytes.data() + size_t(y) * rowPitch + size_t(x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

void D3D11Test::SetUp() {
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0};
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
                                levels, 2, D3D11_SDK_VERSION, &device, nullptr, &context),
              S_OK);
}

void D3D11Test::TearDown() {
    for (ID3D11Buffer* buffer : buffers) {
        buffer->Release();
    }
    buffers.clear();
    layout.Reset();
    vs.Reset();
    ps.Reset();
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

std::vector<uint8_t> D3D11Test::Compile(const std::string& source, const char* entry, const char* profile) {
    Com<ID3DBlob> code;
    Com<ID3DBlob> errors;
    const HRESULT hr = D3DCompile(source.c_str(), source.size(), nullptr, nullptr, nullptr, entry, profile, 0,
                                  0, &code, &errors);
    EXPECT_EQ(hr, S_OK) << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
    if (!code) {
        return {};
    }
    const auto* bytes = static_cast<const uint8_t*>(code->GetBufferPointer());
    return {bytes, bytes + code->GetBufferSize()};
}

void D3D11Test::MakeTarget(UINT width, UINT height) {
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc = {1, 0};
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &target), S_OK);
    ASSERT_EQ(device->CreateRenderTargetView(target, nullptr, &targetView), S_OK);
    ID3D11RenderTargetView* views[] = {targetView};
    context->OMSetRenderTargets(1, views, nullptr);
    const D3D11_VIEWPORT viewport{0, 0, float(width), float(height), 0, 1};
    context->RSSetViewports(1, &viewport);
}

Image D3D11Test::Read(ID3D11Resource* texture) {
    Image image;
    EXPECT_EQ(kest::platform::ReadTexture2D(device, context, texture, 0, image.bytes, image.width,
                                            image.height, image.rowPitch),
              S_OK);
    return image;
}

ID3D11Buffer* D3D11Test::MakeVertexBuffer(const std::vector<Vertex>& vertices, D3D11_USAGE usage) {
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = UINT(vertices.size() * sizeof(Vertex));
    desc.Usage = usage;
    desc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
    desc.CPUAccessFlags = usage == D3D11_USAGE_DYNAMIC ? D3D11_CPU_ACCESS_WRITE : 0;
    const D3D11_SUBRESOURCE_DATA data{vertices.data(), 0, 0};
    ID3D11Buffer* buffer = nullptr;
    EXPECT_EQ(device->CreateBuffer(&desc, &data, &buffer), S_OK);
    buffers.push_back(buffer);
    return buffer;
}

void D3D11Test::BindProgram(const std::string& source) {
    const auto vsCode = Compile(source, "main", "vs_4_0");
    const auto psCode = Compile(source, "PShader", "ps_4_0");
    ASSERT_EQ(device->CreateVertexShader(vsCode.data(), vsCode.size(), nullptr, &vs), S_OK);
    ASSERT_EQ(device->CreatePixelShader(psCode.data(), psCode.size(), nullptr, &ps), S_OK);
    ASSERT_EQ(device->CreateInputLayout(kVertexLayout, 5, vsCode.data(), vsCode.size(), &layout), S_OK);
    context->VSSetShader(vs, nullptr, 0);
    context->PSSetShader(ps, nullptr, 0);
    context->IASetInputLayout(layout);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
}

void D3D11Test::Draw(const std::vector<Vertex>& vertices) {
    ID3D11Buffer* buffer = MakeVertexBuffer(vertices);
    const UINT stride = sizeof(Vertex);
    const UINT offset = 0;
    context->IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
    context->Draw(UINT(vertices.size()), 0);
}
