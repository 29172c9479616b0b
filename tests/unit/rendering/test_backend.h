// The extended-mode backend with its fields in reach of the tests.
#pragma once

#include "../../../src/Rendering/Backend_D3D.h"

class TestBackend : public Kest::Backend_D3D {
public:
    // The window's end asks its thread to quit (WM_DESTROY posts WM_QUIT), and nothing pumps the thread's
    // queue after a test: the request goes with the backend, so that the next backend's pump on this thread
    // does not take it for its own.
    ~TestBackend() override {
        MSG quit;
        while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
    }

    using Backend_D3D::backBufferView;
    using Backend_D3D::context;
    using Backend_D3D::depthStencilView;
    using Backend_D3D::device;
    using Backend_D3D::hwnd;
    using Backend_D3D::initialized;
    using Backend_D3D::swapChain;
    using Backend_D3D::windowClassName;
    using Backend_D3D::windowTitle;

    // Shutdown of a backend that never became initialised releases nothing: what a failed Initialize made, or
    // an adopted device, stays to the end of the process. The tests give it back themselves.
    void ReleaseWhatShutdownLeaves() {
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
