// How a swap chain's back buffer reaches its window. The swap chain keeps DXGI's behaviour (buffers, full
// screen, pacing) and asks its presenters in turn, each a way into the window: X images on a CPU device,
// then Vulkan's window-system path, which takes any back buffer.
#pragma once

namespace kest::d3d11 {

class Context;
class Texture2D;

class Presenter {
public:
    virtual ~Presenter() = default;

    enum class Outcome {
        Shown,
        NotHandled, // this way cannot show this back buffer: the next presenter is asked
        Failed,     // the window is gone or the copy failed
    };
    // Submits the context's work with the copy of the back buffer and shows it in the window. Called under
    // whatever lock guards the context, like every other use of it.
    virtual Outcome Present(Context& context, Texture2D& backBuffer) = 0;
};

} // namespace kest::d3d11
