// A mesh in two dynamic buffers (vertices, then 32-bit indices), drawn as a triangle list.
#pragma once

#include "Base_D3D.h"
#include "SceneInterfaces.h"

namespace Kest {

class Mesh_D3D final : public Base_D3D, public IMesh {
public:
    // Empty lists, no buffers.
    Mesh_D3D(ID3D11Device* device, ID3D11DeviceContext* context);
    ~Mesh_D3D();

    Mesh_D3D(const Mesh_D3D&) = delete;
    Mesh_D3D& operator=(const Mesh_D3D&) = delete;

    void SetUserData(std::shared_ptr<void> data) override;
    // An empty list makes no buffer (Direct3D has no zero-byte buffers), and a mesh without both buffers
    // draws nothing.
    void CreateBuffers() override;
    // Writes the lists into the buffers; a list that outgrew its buffer gets a new, large enough one.
    void UpdateBuffers() override;
    void Draw() override;

private:
    template <class T>
    void WriteBuffer(ID3D11Buffer*& buffer, UINT& capacity, const std::vector<T>& items, UINT bindFlag);

    ID3D11Buffer* vertexBuffer = nullptr;
    ID3D11Buffer* indexBuffer = nullptr;
    // The sizes in bytes of the two buffers as made.
    UINT vertexCapacity = 0;
    UINT indexCapacity = 0;
    std::shared_ptr<void> userData;
};

} // namespace Kest
