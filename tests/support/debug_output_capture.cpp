/*
 * Installs a hook that appends each text to `texts` and keeps the hook it replaced; the destructor
 * puts that one back, so captures can nest.
 */
#include "debug_output_capture.h"

#include "kest_platform/debug_output.h"

DebugOutputCapture::DebugOutputCapture() {
    previous_ =
        kest::platform::SetDebugOutputHook([this](const std::string& text) { texts.push_back(text); });
}

DebugOutputCapture::~DebugOutputCapture() {
    kest::platform::SetDebugOutputHook(previous_);
}
