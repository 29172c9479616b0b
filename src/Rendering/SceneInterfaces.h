// The scene-object interfaces, always held by shared pointer. Textures, render textures, cameras and
// viewports have virtual destructors; shaders, meshes and entities have none: they are always created inside
// their shared pointers, which destroy them as what they are, and a protected destructor keeps anyone from
// deleting one through its interface.
#pragma once

#include "RenderingTypes.h"
#include "Transform.h"
#include "Vertex.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <d3d11.h>
#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace Kest {

class ITexture {
public:
    virtual ~ITexture() = default;
    // True when a texture is held.
    virtual bool IsValid() = 0;
    // Copies the whole texture into destination; an EBackendResult.
    virtual int CopyTo(ITexture* destination) = 0;
    // The texture itself, without a reference.
    virtual ID3D11Texture2D* GetNativeTexture() = 0;
};

class IShader {
public:
    explicit IShader(std::string name) : name(std::move(name)) {}

    virtual bool IsValid() = 0;
    // Binds both stages, the input layout and, when one is held, the texture and its sampler at slot 0.
    virtual void Bind() = 0;
    // Kept only by a shader that compiled; replaces any earlier texture.
    virtual void SetTexture(std::shared_ptr<ITexture> texture) = 0;

    std::string name;

protected:
    ~IShader() = default;
    IShader(const IShader&) = default;
    IShader& operator=(const IShader&) = default;
};

// A rectangle of the current render target with the depth range 0 to 1.
class IViewport {
public:
    virtual ~IViewport() = default;
    virtual void SetRect(int x, int y, int width, int height) = 0;
    virtual void Bind() = 0;
    // (left, top, right, bottom), each truncated towards zero.
    virtual IntRect GetRect() = 0;
};

// A colour texture to draw into and sample from, with its own depth-stencil buffer and a viewport over all of
// it. A shared one carries a keyed mutex, which neither Clear nor BindTarget takes: whoever draws into it
// acquires and releases key 0 around the work.
class IRenderTexture {
public:
    virtual ~IRenderTexture() = default;
    virtual std::shared_ptr<ITexture> GetTexture() = 0;
    // Sets the colour and depth-stencil targets; the viewport stays as it was.
    virtual void BindTarget() = 0;
    // An invalid render texture hands out an empty viewport.
    virtual std::shared_ptr<IViewport> GetViewport() = 0;
    virtual void BindViewport() = 0;
    virtual void SetClearColor(float r, float g, float b, float a) = 0;
    // Colour to the clear colour, depth to 1, stencil to 0.
    virtual void Clear() = 0;
    // Depth to 1 and stencil to 0; the colour stays.
    virtual void ClearDepth() = 0;
    // Takes key 0, waiting at most 5 ms. True when the key is now held; false when it timed out or the
    // texture has no keyed mutex.
    virtual bool AcquireSync() = 0;
    // The same, waiting at most the given milliseconds (0: only when the key is free now).
    virtual bool AcquireSyncWithin(uint32_t milliseconds) = 0;
    // True for a shared texture that holds its name: other processes can open it by that name.
    virtual bool HoldsSharedName() = 0;
    // Closes the handle that keeps the name: from now on no process opens the texture by it, while those that
    // opened it keep it, and so does this one, keyed mutex and all. Any thread, also while another one uses
    // the texture. False when the name could not be let go of now (no file descriptor left to check it): the
    // name stays this texture's, and a later call tries again.
    virtual bool CloseSharedName() = 0;
    // True once an acquisition failed outright (E_FAIL) rather than timed out: what is shared behind the
    // texture is gone, and no later acquisition will serve. Any thread.
    virtual bool IsSharingLost() = 0;
    // Gives key 0 back, only when this object holds it.
    virtual void ReleaseSync() = 0;
    virtual bool IsValid() = 0;
};

// Indexed triangle geometry in Direct3D buffers.
class IMesh {
public:
    virtual void SetUserData(std::shared_ptr<void> data) = 0;
    // Makes the buffers from the lists, once.
    virtual void CreateBuffers() = 0;
    // Rewrites the buffers with the lists as they are now.
    virtual void UpdateBuffers() = 0;
    virtual void Draw() = 0;

    std::vector<Vertex> vertices;
    // Three to a triangle.
    std::vector<uint32_t> indices;

protected:
    IMesh() = default;
    ~IMesh() = default;
    IMesh(const IMesh&) = default;
    IMesh& operator=(const IMesh&) = default;
};

// The drawable unit of a scene: a mesh, a shader, a transform and an opacity. The caller binds the render
// target, the viewport and the camera before drawing; the entity binds only its constants, shader and mesh.
class IEntity {
public:
    // Owned by the entity.
    virtual Transform* GetTransform() = 0;
    virtual void SetMesh(std::shared_ptr<IMesh> mesh) = 0;
    virtual void SetShader(std::shared_ptr<IShader> shader) = 0;
    // Uploaded with the next draw.
    virtual void SetAlpha(float alpha) = 0;
    // The parent matrix is taken as it is written: it multiplies the transposed local matrix, and the result
    // is what the shaders get.
    virtual void DrawWithParent(const glm::mat4& parent) = 0;
    virtual void Draw() = 0;

    // Drawn after the entity, with its matrix as their parent.
    std::vector<std::shared_ptr<IEntity>> children;

protected:
    IEntity() = default;
    ~IEntity() = default;
    IEntity(const IEntity&) = default;
    IEntity& operator=(const IEntity&) = default;
};

// A left-handed look-at view turned by a head orientation, and a left-handed perspective projection with clip
// depth -1 to 1. The fields are read and written directly: after changing position, target or up, run
// UpdateView; after changing the field of view, aspect or planes, UpdateProjection.
class ICamera {
public:
    virtual ~ICamera() = default;
    // Uploads the transpose of projection x view to register b0.
    virtual void BindConstants() = 0;
    virtual void BindViewport() = 0;
    virtual void Bind() = 0;

    // Stores the conjugate of the head orientation (x, y, z, w), so the view turns the world against the
    // head, and updates the view.
    void SetOrientation(float x, float y, float z, float w);
    void UpdateView();
    void UpdateProjection();

    float fieldOfViewDegrees = 90.0f;
    float fieldOfViewRadians = 0.0f;
    float viewportWidth = 0.0f;
    float viewportHeight = 0.0f;
    float aspect = 0.0f;
    float nearPlane = 0.01f;
    float farPlane = 100.0f;
    glm::vec3 position{0.0f, 0.0f, 0.0f};
    glm::vec3 target{0.0f, 0.0f, 1.0f};
    glm::vec3 up{0.0f, 1.0f, 0.0f};
    glm::mat4 projection{1.0f};
    glm::mat4 view{1.0f};
    glm::quat orientation{1.0f, 0.0f, 0.0f, 0.0f};
    std::shared_ptr<IViewport> viewport;

protected:
    // A 90-degree vertical field of view over the viewport's rectangle as it is now; near 0.01, far 100.
    explicit ICamera(std::shared_ptr<IViewport> viewport);
    // The given projection; near 0.01, far 10. The field of view and aspect are filled as in the first form
    // but do not describe this projection.
    ICamera(std::shared_ptr<IViewport> viewport, const glm::mat4& projection);

private:
    void TakeViewportSize();
};

} // namespace Kest
