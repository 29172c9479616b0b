// The scene-object interfaces, always held by shared pointer. ITexture and IShader are defined here; the
// render-texture, mesh, entity, camera and viewport interfaces come with their objects.
#pragma once

#include <memory>
#include <string>

#include <d3d11.h>

namespace Kest {

class IRenderTexture;
class IMesh;
class IEntity;
class ICamera;
class IViewport;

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

// No virtual destructor: a shader is always created inside its shared pointer, which destroys it as what it
// is. The protected destructor keeps anyone from deleting one through this interface.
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

} // namespace Kest
