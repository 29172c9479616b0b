// The NVIDIA direct-mode backend with its fields in reach of the tests, driven as the render loop drives it.
#pragma once

#include "../../../src/Rendering/Backend_D3D_Nvidia.h"
#include "../../../src/Rendering/NvApiLoader.h"
#include "../../../src/Rendering/ReleaseAndClear.h"

class TestNvidiaBackend : public Kest::Backend_D3D_Nvidia {
public:
    using Backend_D3D_Nvidia::adapter;
    using Backend_D3D_Nvidia::context;
    using Backend_D3D_Nvidia::device;
    using Backend_D3D_Nvidia::displayDescriptor;
    using Backend_D3D_Nvidia::height;
    using Backend_D3D_Nvidia::initialized;
    using Backend_D3D_Nvidia::surfaceFormat;
    using Backend_D3D_Nvidia::surfaceIndex;
    using Backend_D3D_Nvidia::surfaceViews;
    using Backend_D3D_Nvidia::vendorId;
    using Backend_D3D_Nvidia::vsyncThread;
    using Backend_D3D_Nvidia::width;

    // Finds the display and initialises; the result of Initialize.
    int Start() {
        const int found = FindDisplay("KEST VR");
        return found != Kest::BACKEND_OK ? found : Initialize("KEST VR");
    }

    // A failed Initialize undoes nothing and Shutdown does nothing for it: the tests give back what it made.
    void ReleaseWhatShutdownLeaves() {
        Kest::ReleaseAndClear(surfaceViews[0]);
        Kest::ReleaseAndClear(surfaceViews[1]);
        Kest::ReleaseAndClear(context);
        Kest::ReleaseAndClear(device);
        Kest::ReleaseAndClear(adapter);
        Kest::NvApiReleaseDirectModeDisplay(vendorId, &displayDescriptor);
    }

    // One frame of the render loop: bind, clear, present, end.
    bool Frame() {
        BindBackBuffer();
        Clear();
        Present();
        return EndFrame();
    }
};
