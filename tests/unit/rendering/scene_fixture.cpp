/*
 * Gives each scene test a TestBackend that borrows the device and context made by D3D11DeviceTest,
 * plus readers of what scene objects hand to Direct3D. SetUp hands the backend those pointers only
 * after the base fixture has made them. TearDown clears the pointers before the backend is
 * destroyed, because the backend must release nothing it borrowed, and only then lets the base
 * fixture end the device. ReadBuffer copies any buffer into a CPU-readable staging buffer and maps
 * it; VertexConstants applies it to whatever sits in a vertex-shader constant slot.
 */
#include "scene_fixture.h"

#include "pixel_texture.h"

#include <cstring>
#include <string>

void SceneTest::SetUp() {
    D3D11DeviceTest::SetUp();
    backend = std::make_unique<TestBackend>();
    backend->device = device;
    backend->context = context;
}

void SceneTest::TearDown() {
    backend->device = nullptr;
    backend->context = nullptr;
    backend.reset();
    D3D11DeviceTest::TearDown();
}

std::shared_ptr<Kest::ITexture> SceneTest::MakeTexture(UINT width, UINT height,
                                                       const std::vector<Rgba>& pixels) {
    Com<ID3D11Texture2D> texture;
    texture.p = MakePixelTexture(device, width, height, pixels);
    return backend->CreateTextureFromResource(texture);
}

std::shared_ptr<Kest::IShader> SceneTest::MakeShader(const char* hlsl) {
    auto shader = backend->CreateShader("test", hlsl, static_cast<uint32_t>(std::strlen(hlsl) + 1));
    EXPECT_TRUE(shader->IsValid());
    return shader;
}

std::vector<uint8_t> SceneTest::ReadBuffer(ID3D11Buffer* buffer) {
    D3D11_BUFFER_DESC description{};
    buffer->GetDesc(&description);
    D3D11_BUFFER_DESC staging{};
    staging.ByteWidth = description.ByteWidth;
    staging.Usage = D3D11_USAGE_STAGING;
    staging.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    Com<ID3D11Buffer> copy;
    EXPECT_EQ(device->CreateBuffer(&staging, nullptr, &copy), S_OK);
    // If the staging buffer could not be made, the failed EXPECT is already recorded and the
    // caller gets an empty vector.
    if (!copy) {
        return {};
    }
    context->CopyResource(copy, buffer);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // Mapping the staging copy for reading waits for the copy recorded just before it.
    EXPECT_EQ(context->Map(copy, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    if (!mapped.pData) {
        return {};
    }
    const auto* bytes = static_cast<const uint8_t*>(mapped.pData);
    std::vector<uint8_t> contents(bytes, bytes + description.ByteWidth);
    context->Unmap(copy, 0);
    return contents;
}

std::vector<uint8_t> SceneTest::VertexConstants(UINT slot) {
    Com<ID3D11Buffer> bound;
    context->VSGetConstantBuffers(slot, 1, &bound);
    if (!bound) {
        return {};
    }
    return ReadBuffer(bound);
}

std::vector<float> Floats(const std::vector<uint8_t>& bytes) {
    // Trailing bytes that do not fill a float are dropped: 70 bytes give 17 floats.
    std::vector<float> floats(bytes.size() / sizeof(float));
    std::memcpy(floats.data(), bytes.data(), floats.size() * sizeof(float));
    return floats;
}

std::vector<float> Floats(const glm::mat4& matrix) {
    std::vector<float> floats(16);
    std::memcpy(floats.data(), &matrix, sizeof(matrix));
    return floats;
}
