// The four render states the sprite batch uses by default, made on first use and shared by every user of one
// device. The pointers carry no reference of their own: they stay valid while any CommonStates of the device
// lives.
#pragma once

#include <memory>

#include <d3d11.h>

namespace Toolkit {

class CommonStates {
public:
    explicit CommonStates(ID3D11Device* device);
    CommonStates(const CommonStates&) = delete;
    CommonStates& operator=(const CommonStates&) = delete;
    virtual ~CommonStates();

    // Each creates its state on the device's first call and throws com_exception when that fails (the next
    // call tries again). Safe from any thread.
    ID3D11BlendState* AlphaBlend() const;                // premultiplied alpha
    ID3D11DepthStencilState* DepthNone() const;          // no depth test or write
    ID3D11RasterizerState* CullCounterClockwise() const; // clockwise triangles face the viewer
    ID3D11SamplerState* LinearClamp() const;

    class Impl;

private:
    std::shared_ptr<Impl> pImpl;
};

} // namespace Toolkit
