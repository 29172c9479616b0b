#include "EyeLayout.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

namespace Kest {
namespace {

constexpr float EYE_NEAR = 0.01f;
constexpr float EYE_FAR = 100.0f;

struct PixelRect {
    int x;
    int y;
    int width;
    int height;
};

// One way of placing the eyes on the display.
struct Arrangement {
    PixelRect cameraViewport;
    glm::vec3 up;
    // Window points (normalised device coordinates) of the two corners of eyeViewRect.
    glm::vec2 firstCorner;
    glm::vec2 secondCorner;
    PixelRect left;
    PixelRect right;
    bool rightMadeFirst;
    uint32_t eyeWidth;
    uint32_t eyeHeight;
};

std::shared_ptr<IViewport> MakeViewport(IRenderingBackend& backend, const PixelRect& rect) {
    std::shared_ptr<IViewport> viewport = backend.CreateViewport();
    viewport->SetRect(rect.x, rect.y, rect.width, rect.height);
    return viewport;
}

// The window point (x, y) at the window depth of view distance 1 under the camera's own near and far planes;
// the viewport (-1, -1, 2, 2) makes window x and y the normalised device coordinates.
glm::vec3 UnprojectCorner(const ICamera& camera, glm::vec2 corner) {
    const float n = camera.nearPlane;
    const float f = camera.farPlane;
    const float depth = (1.0f - n) * f / (f - n);
    return glm::unProject(glm::vec3(corner, depth), camera.view, camera.projection,
                          glm::vec4(-1.0f, -1.0f, 2.0f, 2.0f));
}

// The camera takes the headset's left-eye projection and keeps its default position, target and orientation.
EyeLayout Arrange(IRenderingBackend& backend, IKXRHeadset& headset, const Arrangement& arrangement) {
    EyeLayout layout;
    std::shared_ptr<IViewport> cameraViewport = MakeViewport(backend, arrangement.cameraViewport);
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    headset.GetProjectionMatrix(matrix, EKXR_Eye::Left, EYE_NEAR, EYE_FAR);
    layout.eyeCamera = backend.CreateCameraWithProjection(cameraViewport, glm::make_mat4(matrix));
    layout.eyeCamera->up = arrangement.up;
    layout.eyeCamera->UpdateView();

    const glm::vec3 first = UnprojectCorner(*layout.eyeCamera, arrangement.firstCorner);
    const glm::vec3 second = UnprojectCorner(*layout.eyeCamera, arrangement.secondCorner);
    layout.eyeViewRect = {first.x, first.y, second.x, second.y};

    if (arrangement.rightMadeFirst) {
        layout.rightViewport = MakeViewport(backend, arrangement.right);
        layout.leftViewport = MakeViewport(backend, arrangement.left);
    } else {
        layout.leftViewport = MakeViewport(backend, arrangement.left);
        layout.rightViewport = MakeViewport(backend, arrangement.right);
    }
    layout.eyeWidth = arrangement.eyeWidth;
    layout.eyeHeight = arrangement.eyeHeight;
    return layout;
}

} // namespace

// An odd width leaves the display's last pixel column outside both eyes.
EyeLayout LayOutEyesSideBySide(IRenderingBackend& backend, IKXRHeadset& headset) {
    const IntRect rect = backend.GetResolution();
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    const int half = width / 2;
    return Arrange(backend, headset,
                   {{0, 0, half, height},
                    {0.0f, 1.0f, 0.0f},
                    {-1.0f, 1.0f},
                    {1.0f, -1.0f},
                    {0, 0, half, height},
                    {half, 0, half, height},
                    false,
                    static_cast<uint32_t>(half),
                    static_cast<uint32_t>(height)});
}

// The panel is mounted turned: each eye image is half the display's height wide and its width high, and the
// camera's up points along the display's x.
EyeLayout LayOutEyesTopBottom(IRenderingBackend& backend, IKXRHeadset& headset) {
    const IntRect rect = backend.GetResolution();
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    const int half = height / 2;
    return Arrange(backend, headset,
                   {{0, 0, half, width},
                    {1.0f, 0.0f, 0.0f},
                    {-1.0f, -1.0f},
                    {1.0f, 1.0f},
                    {0, half, width, half},
                    {0, 0, width, half},
                    true,
                    static_cast<uint32_t>(half),
                    static_cast<uint32_t>(width)});
}

} // namespace Kest
