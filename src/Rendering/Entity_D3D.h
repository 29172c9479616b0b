// An entity with its 80-byte constant buffer (register b1): the transform it is drawn with and its opacity.
#pragma once

#include "Base_D3D.h"
#include "SceneInterfaces.h"

namespace Kest {

// The cbuffer EntityConstantsBuffer as the shaders read it.
struct EntityConstants {
    glm::mat4 entityXform{1.0f};
    float alpha = 1.0f;
    float padding[3] = {1.0f, 1.0f, 1.0f};
};
static_assert(sizeof(EntityConstants) == 80);

class Entity_D3D final : public Base_D3D, public IEntity {
public:
    // Logs the size of the constants at debug level.
    Entity_D3D(ID3D11Device* device, ID3D11DeviceContext* context);
    ~Entity_D3D();

    Entity_D3D(const Entity_D3D&) = delete;
    Entity_D3D& operator=(const Entity_D3D&) = delete;

    Transform* GetTransform() override;
    void SetMesh(std::shared_ptr<IMesh> newMesh) override;
    void SetShader(std::shared_ptr<IShader> newShader) override;
    void SetAlpha(float alpha) override;
    // Without a mesh or a shader the entity draws nothing; its children are drawn all the same.
    void DrawWithParent(const glm::mat4& parent) override;
    void Draw() override;

private:
    std::unique_ptr<Transform> transform;
    std::shared_ptr<IMesh> mesh;
    std::shared_ptr<IShader> shader;
    EntityConstants constants;
    ID3D11Buffer* constantBuffer = nullptr;
};

} // namespace Kest
