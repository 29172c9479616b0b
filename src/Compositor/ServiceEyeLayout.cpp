/*
 * Lays out the eyes either side by side or top and bottom, then copies the layout's camera, view
 * rectangle, both viewports and per-eye size into the service.
 */
#include "KestCompositorService.h"

namespace Kest {

void KestCompositorService::SetupEyesSideBySide() {
    TakeEyeLayout(LayOutEyesSideBySide(*backend, *headset));
}

void KestCompositorService::SetupEyesTopBottom() {
    TakeEyeLayout(LayOutEyesTopBottom(*backend, *headset));
}

void KestCompositorService::TakeEyeLayout(EyeLayout layout) {
    eyeCamera = std::move(layout.eyeCamera);
    eyeViewRect = layout.eyeViewRect;
    leftViewport = std::move(layout.leftViewport);
    rightViewport = std::move(layout.rightViewport);
    eyeWidth = layout.eyeWidth;
    eyeHeight = layout.eyeHeight;
}

} // namespace Kest
