// Presents into an X window without the Vulkan window-system path, for devices that draw on the CPU: the back
// buffer is copied into host memory and handed to the X server as an image (MIT-SHM when the server is local,
// else plain PutImage). A CPU driver's own window-system path would blit with a shader and then send the
// pixels through the X socket; this way the frame costs one copy and one channel swizzle.
#pragma once

#include <memory>

#include "gpu.h"
#include "presenter.h"

namespace kest::d3d11 {

class X11ImagePresenter final : public Presenter {
public:
    // Null when this path does not apply: the device is not a CPU rasteriser (KEST_D3D11_PRESENT=x11 takes
    // it for any device, =vulkan never), or the window's visual is not 32-bit true colour with 8-bit
    // channels.
    static std::unique_ptr<X11ImagePresenter> Create(Gpu& gpu, unsigned long window);
    ~X11ImagePresenter() override;
    X11ImagePresenter(const X11ImagePresenter&) = delete;
    X11ImagePresenter& operator=(const X11ImagePresenter&) = delete;

    // Submits the context's work with the copy of the back buffer, waits for it and puts the pixels into the
    // window. Not handled: a back buffer of another size than the window, or not 8-bit RGBA/BGRA.
    Outcome Present(Context& context, Texture2D& backBuffer) override;

private:
    struct Impl;
    explicit X11ImagePresenter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace kest::d3d11
