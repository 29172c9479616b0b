// Display discovery's result, which is process-wide and never cleared, set for the life of the object and put
// back after: a test that finds a monitor, or places a window on one, leaves the next test none.
#pragma once

#include "../../../src/Rendering/HmdMonitor.h"

class ScopedHmdMonitor {
public:
    // Found on `rect`, or (by default) none found.
    explicit ScopedHmdMonitor(const RECT* rect = nullptr)
        : savedRect_(Kest::HmdMonitorRect), savedFound_(Kest::HmdMonitorFound) {
        Kest::HmdMonitorRect = rect ? *rect : RECT{};
        Kest::HmdMonitorFound = rect != nullptr;
    }
    ~ScopedHmdMonitor() {
        Kest::HmdMonitorRect = savedRect_;
        Kest::HmdMonitorFound = savedFound_;
    }
    ScopedHmdMonitor(const ScopedHmdMonitor&) = delete;
    ScopedHmdMonitor& operator=(const ScopedHmdMonitor&) = delete;

private:
    RECT savedRect_;
    bool savedFound_;
};
