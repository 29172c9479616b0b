/*
 * Draws an entity and then, recursively, its children. Each level combines its parent's matrix
 * with its own transposed local matrix. It uploads that matrix and the alpha to an 80-byte
 * constant buffer at vertex-shader slot 1, binds the shader and draws the mesh. Mesh and shader
 * are shared pointers set separately, and Draw starts the walk from the identity.
 */
#include "Entity_D3D.h"

#include "Shader_D3D.h"

#include "../RuntimeCommon/Log.h"

#include <glm/matrix.hpp>

namespace Kest {

Entity_D3D::Entity_D3D(ID3D11Device* device, ID3D11DeviceContext* context)
    : Base_D3D(device, context), transform(std::make_unique<Transform>()) {
    D3D11_BUFFER_DESC description{};
    description.ByteWidth = sizeof(EntityConstants);
    description.Usage = D3D11_USAGE_DEFAULT;
    description.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    device->CreateBuffer(&description, nullptr, &constantBuffer);
    // Always 80, as the header's static_assert fixes.
    LogMessage(LogLevel::Debug, "Constants struct size: ")
        << static_cast<unsigned int>(sizeof(EntityConstants));
}

Entity_D3D::~Entity_D3D() {
    if (constantBuffer) {
        constantBuffer->Release();
    }
}

Transform* Entity_D3D::GetTransform() {
    return transform.get();
}

void Entity_D3D::SetMesh(std::shared_ptr<IMesh> newMesh) {
    mesh = std::move(newMesh);
}

void Entity_D3D::SetShader(std::shared_ptr<IShader> newShader) {
    shader = std::move(newShader);
}

void Entity_D3D::SetAlpha(float alpha) {
    constants.alpha = alpha;
}

// The local matrix goes in transposed, for the shaders' row vectors; Transform::Update is not run here.
void Entity_D3D::DrawWithParent(const glm::mat4& parent) {
    // Computed even when this entity draws nothing, so its children still inherit its transform.
    const glm::mat4 xform = parent * glm::transpose(transform->localMatrix);
    if (mesh && shader && constantBuffer) {
        constants.entityXform = xform;
        context->UpdateSubresource(constantBuffer, 0, nullptr, &constants, 0, 0);
        // Slot 1 sits beside the camera's buffer at slot 0.
        context->VSSetConstantBuffers(1, 1, &constantBuffer);
        shader->Bind();
        mesh->Draw();
        // Only Direct3D shaders are unbound afterwards. Any other shader type leaves its bindings
        // in place for the next draw.
        if (auto* direct3DShader = dynamic_cast<Shader_D3D*>(shader.get())) {
            direct3DShader->UnbindTexture();
        }
    }
    for (const std::shared_ptr<IEntity>& child : children) {
        // Null children are skipped.
        if (child) {
            child->DrawWithParent(xform);
        }
    }
}

void Entity_D3D::Draw() {
    DrawWithParent(glm::mat4(1.0f));
}

} // namespace Kest
