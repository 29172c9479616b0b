// Render textures, entities, cameras and viewports on the backend's device and immediate context.
#include "Backend_D3D.h"
#include "Camera_D3D.h"
#include "Entity_D3D.h"
#include "RenderTexture_D3D.h"
#include "Viewport_D3D.h"

#include "../RuntimeCommon/TextConversion.h"

namespace Kest {

// A negative width or height wraps in the cast, e.g. -1 becomes 4294967295; the name is passed on
// as UTF-16.
std::shared_ptr<IRenderTexture> Backend_D3D::CreateRenderTexture(int width, int height, bool shared,
                                                                 std::string name) {
    return std::make_shared<RenderTexture_D3D>(device, context, static_cast<uint32_t>(width),
                                               static_cast<uint32_t>(height), shared, ToUtf16(name));
}

// The int argument is passed to the constructor as given.
std::shared_ptr<IRenderTexture> Backend_D3D::OpenSharedRenderTexture(std::string name, int unused) {
    return std::make_shared<RenderTexture_D3D>(device, context, unused, ToUtf16(name));
}

// Every object made here is given the backend's device and immediate context, so this is for use
// after the device exists.
std::shared_ptr<IEntity> Backend_D3D::CreateEntity() {
    return std::make_shared<Entity_D3D>(device, context);
}

// The viewport is moved in. CreateCamera below makes the camera without a projection argument.
std::shared_ptr<ICamera> Backend_D3D::CreateCameraWithProjection(std::shared_ptr<IViewport> viewport,
                                                                 glm::mat4 projection) {
    return std::make_shared<Camera_D3D>(device, context, std::move(viewport), projection);
}

std::shared_ptr<ICamera> Backend_D3D::CreateCamera(std::shared_ptr<IViewport> viewport) {
    return std::make_shared<Camera_D3D>(device, context, std::move(viewport));
}

std::shared_ptr<IViewport> Backend_D3D::CreateViewport() {
    return std::make_shared<Viewport_D3D>(device, context);
}

} // namespace Kest
