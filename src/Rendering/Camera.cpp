// The parameters of a camera and the matrices made from them, shared by every implementation.
#include "SceneInterfaces.h"

#include <glm/gtc/matrix_transform.hpp>

namespace Kest {
namespace {

constexpr float DEGREES_TO_RADIANS = 0.017453292f;

} // namespace

ICamera::ICamera(std::shared_ptr<IViewport> viewport) : viewport(std::move(viewport)) {
    farPlane = 100.0f;
    TakeViewportSize();
    UpdateView();
    UpdateProjection();
}

ICamera::ICamera(std::shared_ptr<IViewport> viewport, const glm::mat4& given)
    : projection(given), viewport(std::move(viewport)) {
    farPlane = 10.0f;
    TakeViewportSize();
    UpdateView();
}

// Read once: changing the viewport's rectangle later does not change the aspect.
void ICamera::TakeViewportSize() {
    if (viewport) {
        const IntRect rect = viewport->GetRect();
        viewportWidth = static_cast<float>(rect.right - rect.left);
        viewportHeight = static_cast<float>(rect.bottom - rect.top);
    }
    fieldOfViewRadians = fieldOfViewDegrees * DEGREES_TO_RADIANS;
    aspect = viewportWidth / viewportHeight;
}

void ICamera::SetOrientation(float x, float y, float z, float w) {
    orientation = glm::quat(w, -x, -y, -z);
    UpdateView();
}

void ICamera::UpdateView() {
    const glm::mat4 turn = glm::mat4(glm::mat3_cast(orientation));
    view = turn * glm::lookAtLH(position, target, up);
}

void ICamera::UpdateProjection() {
    projection = glm::perspectiveLH_NO(fieldOfViewRadians, aspect, nearPlane, farPlane);
}

} // namespace Kest
