// The ready-made meshes. Every builder goes through CreateMesh (and the unit and full-screen quads through
// CreateQuad and CreateScreenQuad) by the virtual table, so a backend that replaces those serves them all.
#include "Backend_D3D.h"
#include "Mesh_D3D.h"

#include <glm/gtc/matrix_transform.hpp>

#include <array>

namespace Kest {
namespace {

// Corners in vertex order: bottom left, top left, top right, bottom right; two triangles wound clockwise
// for a viewer looking along +z.
constexpr std::array<glm::vec2, 4> QUAD_CORNERS = {glm::vec2(-1.0f, -1.0f), glm::vec2(-1.0f, 1.0f),
                                                   glm::vec2(1.0f, 1.0f), glm::vec2(1.0f, -1.0f)};
const std::vector<uint32_t> QUAD_INDICES = {0, 1, 2, 2, 3, 0};

Vertex MakeVertex(const glm::vec3& position, const glm::vec2& uv) {
    return {{position.x, position.y, position.z}, {uv.x, uv.y}, {uv.x, uv.y}, {uv.x, uv.y}, 1.0f};
}

// uvRect is (left, top, right, bottom); v grows downwards, so the top corners take the top.
std::vector<Vertex> QuadVertices(const std::array<glm::vec3, 4>& positions, const float4& uvRect) {
    const std::array<glm::vec2, 4> uvs = {glm::vec2(uvRect.x, uvRect.w), glm::vec2(uvRect.x, uvRect.y),
                                          glm::vec2(uvRect.z, uvRect.y), glm::vec2(uvRect.z, uvRect.w)};
    std::vector<Vertex> vertices;
    for (size_t corner = 0; corner < 4; ++corner) {
        vertices.push_back(MakeVertex(positions[corner], uvs[corner]));
    }
    return vertices;
}

} // namespace

std::shared_ptr<IMesh> Backend_D3D::CreateMesh(std::vector<Vertex> vertices, std::vector<uint32_t> indices) {
    auto mesh = std::make_shared<Mesh_D3D>(device, context);
    mesh->vertices = std::move(vertices);
    mesh->indices = std::move(indices);
    mesh->CreateBuffers();
    return mesh;
}

std::shared_ptr<IMesh> Backend_D3D::CreateEmptyMesh() {
    return std::make_shared<Mesh_D3D>(device, context);
}

std::shared_ptr<IMesh> Backend_D3D::CreateUnitQuad() {
    return CreateQuad(float4(0.0f, 0.0f, 1.0f, 1.0f));
}

std::shared_ptr<IMesh> Backend_D3D::CreateQuad(const float4& uvRect) {
    std::array<glm::vec3, 4> positions;
    for (size_t corner = 0; corner < 4; ++corner) {
        positions[corner] = glm::vec3(QUAD_CORNERS[corner], 1.0f);
    }
    return CreateMesh(QuadVertices(positions, uvRect), QUAD_INDICES);
}

// Each corner is the world point that the camera sees at that corner of its view, one unit in front of it:
// window depth d is the depth of view distance 1 under the camera's own near and far planes, and the viewport
// (-1, -1, 2, 2) maps window x and y onto themselves. Without a camera there is no view to fill: the mesh is
// empty.
std::shared_ptr<IMesh> Backend_D3D::CreateScreenQuad(std::shared_ptr<ICamera> camera, const float4& uvRect) {
    if (!camera) {
        return CreateEmptyMesh();
    }
    const float nearPlane = camera->nearPlane;
    const float farPlane = camera->farPlane;
    const float depth = farPlane * (1.0f - nearPlane) / (farPlane - nearPlane);
    const glm::vec4 window(-1.0f, -1.0f, 2.0f, 2.0f);
    std::array<glm::vec3, 4> positions;
    for (size_t corner = 0; corner < 4; ++corner) {
        positions[corner] =
            glm::unProject(glm::vec3(QUAD_CORNERS[corner], depth), camera->view, camera->projection, window);
    }
    return CreateMesh(QuadVertices(positions, uvRect), QUAD_INDICES);
}

std::shared_ptr<IMesh> Backend_D3D::CreateFullScreenQuad(std::shared_ptr<ICamera> camera) {
    return CreateScreenQuad(camera, float4(0.0f, 0.0f, 1.0f, 1.0f));
}

// One vertex per corner, shared by its three faces; every face is wound for a viewer inside the cube.
std::shared_ptr<IMesh> Backend_D3D::CreateCube() {
    const std::vector<Vertex> vertices = {
        MakeVertex({-1.0f, -1.0f, 1.0f}, {0.0f, 1.0f}),  MakeVertex({-1.0f, 1.0f, 1.0f}, {0.0f, 1.0f}),
        MakeVertex({1.0f, 1.0f, 1.0f}, {1.0f, 0.0f}),    MakeVertex({1.0f, -1.0f, 1.0f}, {1.0f, 1.0f}),
        MakeVertex({-1.0f, -1.0f, -1.0f}, {0.0f, 1.0f}), MakeVertex({-1.0f, 1.0f, -1.0f}, {0.0f, 1.0f}),
        MakeVertex({1.0f, 1.0f, -1.0f}, {1.0f, 0.0f}),   MakeVertex({1.0f, -1.0f, -1.0f}, {1.0f, 1.0f}),
    };
    const std::vector<uint32_t> indices = {
        0, 1, 2, 2, 3, 0, // z = +1
        5, 4, 7, 7, 6, 5, // z = -1
        4, 0, 3, 3, 7, 4, // y = -1
        1, 5, 6, 6, 2, 1, // y = +1
        4, 5, 1, 1, 0, 4, // x = -1
        3, 2, 6, 6, 7, 3, // x = +1
    };
    return CreateMesh(vertices, indices);
}

} // namespace Kest
