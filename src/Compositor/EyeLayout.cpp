#include "EyeLayout.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

namespace Kest {
namespace {

constexpr float EYE_NEAR = 0.01f;
constexpr float EYE_FAR = 100.0f;

std::shared_ptr<IViewport> MakeViewport(IRenderingBackend& backend, int x, int y, int width, int height) {
    std::shared_ptr<IViewport> viewport = backend.CreateViewport();
    viewport->SetRect(x, y, width, height);
    return viewport;
}

// The headset's left-eye projection over a viewport of one eye's size; the camera keeps its default position,
// target and orientation.
std::shared_ptr<ICamera> MakeEyeCamera(IRenderingBackend& backend, IKXRHeadset& headset, int width,
                                       int height, const glm::vec3& up) {
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    headset.GetProjectionMatrix(matrix, EKXR_Eye::Left, EYE_NEAR, EYE_FAR);
    std::shared_ptr<ICamera> camera = backend.CreateCameraWithProjection(
        MakeViewport(backend, 0, 0, width, height), glm::make_mat4(matrix));
    camera->up = up;
    camera->UpdateView();
    return camera;
}

// The window point (x, y) at the window depth of view distance 1 under the camera's own near and far planes;
// the viewport (-1, -1, 2, 2) makes window x and y the normalised device coordinates.
glm::vec3 UnprojectCorner(const ICamera& camera, float x, float y) {
    const float n = camera.nearPlane;
    const float f = camera.farPlane;
    const float depth = (1.0f - n) * f / (f - n);
    return glm::unProject(glm::vec3(x, y, depth), camera.view, camera.projection,
                          glm::vec4(-1.0f, -1.0f, 2.0f, 2.0f));
}

EyeViewRect ViewRectBetween(const ICamera& camera, glm::vec2 first, glm::vec2 second) {
    const glm::vec3 a = UnprojectCorner(camera, first.x, first.y);
    const glm::vec3 b = UnprojectCorner(camera, second.x, second.y);
    return {a.x, a.y, b.x, b.y};
}

} // namespace

// An odd width leaves the display's last pixel column outside both eyes.
EyeLayout LayOutEyesSideBySide(IRenderingBackend& backend, IKXRHeadset& headset) {
    const IntRect rect = backend.GetResolution();
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    const int half = width / 2;

    EyeLayout layout;
    layout.eyeCamera = MakeEyeCamera(backend, headset, half, height, glm::vec3(0.0f, 1.0f, 0.0f));
    layout.eyeViewRect = ViewRectBetween(*layout.eyeCamera, {-1.0f, 1.0f}, {1.0f, -1.0f});
    layout.leftViewport = MakeViewport(backend, 0, 0, half, height);
    layout.rightViewport = MakeViewport(backend, half, 0, half, height);
    layout.eyeWidth = static_cast<uint32_t>(half);
    layout.eyeHeight = static_cast<uint32_t>(height);
    return layout;
}

// The panel is mounted turned: each eye image is half the display's height wide and its width high, and the
// camera's up points along the display's x.
EyeLayout LayOutEyesTopBottom(IRenderingBackend& backend, IKXRHeadset& headset) {
    const IntRect rect = backend.GetResolution();
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    const int half = height / 2;

    EyeLayout layout;
    layout.eyeCamera = MakeEyeCamera(backend, headset, half, width, glm::vec3(1.0f, 0.0f, 0.0f));
    layout.eyeViewRect = ViewRectBetween(*layout.eyeCamera, {-1.0f, -1.0f}, {1.0f, 1.0f});
    layout.rightViewport = MakeViewport(backend, 0, 0, width, half);
    layout.leftViewport = MakeViewport(backend, 0, half, width, half);
    layout.eyeWidth = static_cast<uint32_t>(half);
    layout.eyeHeight = static_cast<uint32_t>(width);
    return layout;
}

} // namespace Kest
