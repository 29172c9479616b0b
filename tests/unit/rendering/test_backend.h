// The extended-mode backend with its fields in reach of the tests.
#pragma once

#include "../../../src/Rendering/Backend_D3D.h"

class TestBackend : public Kest::Backend_D3D {
public:
    using Backend_D3D::backBufferView;
    using Backend_D3D::context;
    using Backend_D3D::depthStencilView;
    using Backend_D3D::device;
    using Backend_D3D::hwnd;
    using Backend_D3D::initialized;
    using Backend_D3D::swapChain;
    using Backend_D3D::windowClassName;
    using Backend_D3D::windowTitle;

    // A failed Initialize keeps what it made until the end of the process, and Shutdown of a backend that
    // never became initialised releases nothing; the tests release it themselves.
    void ReleaseWhatAFailedInitializeLeft() {
        Release(backBufferView);
        Release(swapChain);
        Release(context);
        Release(device);
        if (hwnd) {
            DestroyWindow(hwnd);
            hwnd = nullptr;
        }
    }

private:
    template <class T>
    static void Release(T*& object) {
        if (object) {
            object->Release();
            object = nullptr;
        }
    }
};
