// A camera with its 64-byte constant buffer (register b0) on the backend's device.
#pragma once

#include "Base_D3D.h"
#include "SceneInterfaces.h"

namespace Kest {

class Camera_D3D : public Base_D3D, public ICamera {
public:
    Camera_D3D(ID3D11Device* device, ID3D11DeviceContext* context, std::shared_ptr<IViewport> viewport);
    Camera_D3D(ID3D11Device* device, ID3D11DeviceContext* context, std::shared_ptr<IViewport> viewport,
               const glm::mat4& projection);
    ~Camera_D3D() override;

    Camera_D3D(const Camera_D3D&) = delete;
    Camera_D3D& operator=(const Camera_D3D&) = delete;

    void BindConstants() override;
    void BindViewport() override;
    void Bind() override;

private:
    void CreateConstantBuffer();

    ID3D11Buffer* constantBuffer = nullptr;
};

} // namespace Kest
