// A device per test with an extended-mode backend that makes its scene objects on it, and readers of what the
// scene objects hand to Direct3D.
#pragma once

#include "com_holder.h"
#include "d3d11_device_fixture.h"
#include "pixels.h"
#include "test_backend.h"

#include <glm/mat4x4.hpp>

#include <cstdint>
#include <memory>
#include <vector>

class SceneTest : public D3D11DeviceTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A 4-byte-per-pixel texture of the given pixels, row by row, viewable by shaders.
    std::shared_ptr<Kest::ITexture> MakeTexture(UINT width, UINT height, const std::vector<Rgba>& pixels);
    // A shader from HLSL text, as the compositor hands its sources over (the length counts the zero).
    std::shared_ptr<Kest::IShader> MakeShader(const char* hlsl);

    // The whole contents of a buffer, after the work recorded before.
    std::vector<uint8_t> ReadBuffer(ID3D11Buffer* buffer);
    // The buffer bound to a vertex-shader constant slot (read back), or nothing.
    std::vector<uint8_t> VertexConstants(UINT slot);

    // Borrows the fixture's device and context; it must release nothing of them.
    std::unique_ptr<TestBackend> backend;
};

// The 16 floats of a matrix as a constant buffer holds them, column after column.
std::vector<float> Floats(const std::vector<uint8_t>& bytes);
std::vector<float> Floats(const glm::mat4& matrix);
