// The left button's state and the pointer's position from the window's mouse messages, with the colour of
// the pixel under the pointer when the button went down. Written on the thread that pumps the messages; read
// without a lock (nothing in the compositor reads them).
#include "Backend_D3D.h"

#include <windowsx.h>

namespace Kest {

bool HandleMouseMessage(Backend_D3D* backend, const MSG& message) {
    const int x = GET_X_LPARAM(message.lParam);
    const int y = GET_Y_LPARAM(message.lParam);
    switch (message.message) {
    case WM_LBUTTONDOWN:
        backend->mouseReleased = false;
        backend->mouseDown = true;
        backend->mouseClicked = true;
        // The button's release then arrives even outside the window.
        SetCapture(backend->hwnd);
        backend->mousePosition = float2(float(x), float(y));
        backend->clickedColor = GetPixel(backend->windowDC, x, y);
        break;
    case WM_LBUTTONUP:
        backend->mouseDown = false;
        ReleaseCapture();
        backend->mouseDragged = false;
        backend->mouseReleased = true;
        break;
    case WM_MOUSEMOVE:
        if (backend->mouseDown) {
            backend->mouseDragged = true;
            backend->mousePosition = float2(float(x), float(y));
        }
        break;
    default:
        break;
    }
    return true;
}

float2 Backend_D3D::GetMousePosition() {
    return mousePosition;
}

bool Backend_D3D::IsMouseButtonDown() {
    return mouseDown;
}

bool Backend_D3D::ConsumeMouseClick() {
    if (!mouseClicked) {
        return false;
    }
    mouseClicked = false;
    return true;
}

bool Backend_D3D::HasMouseDragged() {
    return mouseDragged;
}

bool Backend_D3D::IsMouseReleased() {
    return mouseReleased;
}

uint32_t Backend_D3D::GetClickedPixelColor() {
    return clickedColor;
}

} // namespace Kest
