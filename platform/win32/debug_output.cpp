/*
 * OutputDebugString sends each message to an optional hook, then to stderr when KEST_DEBUG_OUTPUT
 * is "stderr"; one mutex keeps messages whole and orders them against hook changes.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "debugapi.h"
#include "kest_platform/debug_output.h"
#include "user_state.h"

namespace kest::platform {

namespace {

struct DebugOutput {
    std::mutex mutex;
    DebugOutputHook hook;
};

DebugOutput& Output() {
    // Never freed, so messages sent from static destructors still find a live mutex.
    static DebugOutput* output = new DebugOutput;
    return *output;
}

bool ToStderr() {
    // The variable is read once, so setting it later has no effect.
    static const bool enabled = [] {
        const char* value = std::getenv("KEST_DEBUG_OUTPUT");
        return value != nullptr && std::strcmp(value, "stderr") == 0;
    }();
    return enabled;
}

void Emit(const std::string& text) {
    DebugOutput& output = Output();
    std::lock_guard lock(output.mutex);
    if (output.hook) {
        output.hook(text);
    }
    if (ToStderr()) {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    }
}

} // namespace

DebugOutputHook SetDebugOutputHook(DebugOutputHook hook) {
    DebugOutput& output = Output();
    std::lock_guard lock(output.mutex);
    // Hands back the previous hook so the caller can restore it.
    std::swap(output.hook, hook);
    return hook;
}

} // namespace kest::platform

void WINAPI OutputDebugStringA(LPCSTR text) {
    if (text != nullptr) {
        kest::platform::Emit(text);
    }
}

void WINAPI OutputDebugStringW(LPCWSTR text) {
    if (text != nullptr) {
        kest::platform::Emit(kest::platform::win32::Utf16ToUtf8(text));
    }
}
