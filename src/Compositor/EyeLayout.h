// Where the two eyes sit on the headset display, and the one camera through which all eye content is drawn.
// A landscape display (the extended-mode window) has the eyes side by side, left first; a portrait panel
// (direct mode) has them top and bottom, the right eye on top.
#pragma once

#include "../Rendering/IRenderingBackend.h"

#include <KestClient.h>

#include <cstdint>
#include <memory>

namespace Kest {

// Two opposite corners (x, y) of the eye camera's view, one unit in front of it.
struct EyeViewRect {
    float left;
    float top;
    float right;
    float bottom;
};

struct EyeLayout {
    // Its projection is the headset's left-eye projection; both eyes use it.
    std::shared_ptr<ICamera> eyeCamera;
    EyeViewRect eyeViewRect{0.0f, 0.0f, 1.0f, 1.0f};
    std::shared_ptr<IViewport> leftViewport;
    std::shared_ptr<IViewport> rightViewport;
    // The size of every eye image (eye targets and client textures).
    uint32_t eyeWidth = 0;
    uint32_t eyeHeight = 0;
};

// Both run once at start-up, after the backend's output is initialised, on the thread that then draws.
EyeLayout LayOutEyesSideBySide(IRenderingBackend& backend, IKXRHeadset& headset);
EyeLayout LayOutEyesTopBottom(IRenderingBackend& backend, IKXRHeadset& headset);

} // namespace Kest
