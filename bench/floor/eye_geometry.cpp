#include "eye_geometry.h"

#include <DistortionMesh.h>
#include <KestClient.h>
#include <SceneInterfaces.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

namespace kest_floor {
namespace {

// A camera for its matrices alone: nothing is bound through it.
class MatrixCamera : public Kest::ICamera {
public:
    explicit MatrixCamera(const glm::mat4& projection) : ICamera(nullptr, projection) {}
    void BindConstants() override {}
    void BindViewport() override {}
    void Bind() override {}
};

// The window point (x, y) one unit ahead of the camera, in the camera's world space.
glm::vec3 Unproject(const Kest::ICamera& camera, float x, float y) {
    const float n = camera.nearPlane;
    const float f = camera.farPlane;
    const float depth = (1.0f - n) * f / (f - n);
    return glm::unProject(glm::vec3(x, y, depth), camera.view, camera.projection,
                          glm::vec4(-1.0f, -1.0f, 2.0f, 2.0f));
}

Kest::Vertex QuadVertex(float x, float y, float u, float v) {
    return {{x, y, 0.0f}, {u, v}, {u, v}, {u, v}, 1.0f};
}

} // namespace

EyeGeometry MakeEyeGeometry(uint32_t width, uint32_t height) {
    EyeGeometry geometry;
    geometry.eyeWidth = width / 2;
    geometry.eyeHeight = height;

    float projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Kest::GetKXRHeadset()->GetProjectionMatrix(projection, Kest::EKXR_Eye::Left, 0.01f, 100.0f);
    MatrixCamera camera(glm::make_mat4(projection));
    camera.up = glm::vec3(0.0f, 1.0f, 0.0f);
    camera.UpdateView();

    const glm::vec3 first = Unproject(camera, -1.0f, 1.0f);
    const glm::vec3 second = Unproject(camera, 1.0f, -1.0f);
    const Kest::EyeViewRect view{first.x, first.y, second.x, second.y};
    Kest::BuildDistortionMesh(Kest::EKXR_Eye::Left, view, Kest::float4(0.0f, 0.0f, 1.0f, 1.0f),
                              geometry.distortionVertices, geometry.distortionIndices);
    geometry.distortionTransform =
        camera.projection * camera.view * glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, 1.0f));

    // The layer quad as the eye camera sees it with the head where the frame was rendered: the whole target,
    // v growing downwards.
    geometry.layerVertices = {QuadVertex(-1.0f, -1.0f, 0.0f, 1.0f), QuadVertex(-1.0f, 1.0f, 0.0f, 0.0f),
                              QuadVertex(1.0f, 1.0f, 1.0f, 0.0f), QuadVertex(1.0f, -1.0f, 1.0f, 1.0f)};
    geometry.layerIndices = {0, 1, 2, 2, 3, 0};
    return geometry;
}

} // namespace kest_floor
