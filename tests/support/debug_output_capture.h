// Collects the text sent to the debugger while it lives.
#pragma once

#include <functional>
#include <string>
#include <vector>

class DebugOutputCapture {
public:
    DebugOutputCapture();
    ~DebugOutputCapture();
    DebugOutputCapture(const DebugOutputCapture&) = delete;
    DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;

    std::vector<std::string> texts;

private:
    std::function<void(const std::string&)> previous_;
};
