/*
 * Gives the shared camera a 64-byte constant buffer on the backend's device. Bind first uploads
 * the transposed view-projection to that buffer and binds it at vertex-shader slot 0, then binds
 * the camera's viewport. The buffer is made in both constructors and released in the destructor.
 * Without it, Bind only binds the viewport.
 */
#include "Camera_D3D.h"

#include <glm/matrix.hpp>

namespace Kest {

Camera_D3D::Camera_D3D(ID3D11Device* device, ID3D11DeviceContext* context,
                       std::shared_ptr<IViewport> viewport)
    : Base_D3D(device, context), ICamera(std::move(viewport)) {
    CreateConstantBuffer();
}

Camera_D3D::Camera_D3D(ID3D11Device* device, ID3D11DeviceContext* context,
                       std::shared_ptr<IViewport> viewport, const glm::mat4& projection)
    : Base_D3D(device, context), ICamera(std::move(viewport), projection) {
    CreateConstantBuffer();
}

Camera_D3D::~Camera_D3D() {
    if (constantBuffer) {
        constantBuffer->Release();
    }
}

// The shaders multiply row vectors, so they get the transpose of the column-vector product.
void Camera_D3D::BindConstants() {
    if (!constantBuffer) {
        return;
    }
    // view is applied first, then projection. The matrix is recomputed on every bind, so
    // orientation changes show at once.
    const glm::mat4 cameraVP = glm::transpose(projection * view);
    static_assert(sizeof(cameraVP) == 64);
    // The buffer has default usage, so it is written whole with UpdateSubresource rather than
    // mapped.
    context->UpdateSubresource(constantBuffer, 0, nullptr, &cameraVP, 0, 0);
    context->VSSetConstantBuffers(0, 1, &constantBuffer);
}

void Camera_D3D::BindViewport() {
    if (viewport) {
        viewport->Bind();
    }
}

void Camera_D3D::Bind() {
    BindConstants();
    BindViewport();
}

void Camera_D3D::CreateConstantBuffer() {
    D3D11_BUFFER_DESC description{};
    // One float4x4, which is also a multiple of 16 bytes as constant buffers need.
    description.ByteWidth = 64;
    description.Usage = D3D11_USAGE_DEFAULT;
    description.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    // The result is not checked. BindConstants and the destructor both test the pointer for null.
    device->CreateBuffer(&description, nullptr, &constantBuffer);
}

} // namespace Kest
