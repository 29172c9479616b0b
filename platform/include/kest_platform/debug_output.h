// Layer-internal: where OutputDebugStringA/W text goes, so tests can see what would reach the debugger.
#pragma once

#include <functional>
#include <string>

namespace kest::platform {

using DebugOutputHook = std::function<void(const std::string& text)>;

// Installs a hook that receives every debug text (UTF-8, as given, without an added line end); an empty hook
// removes it. Returns the previous hook. The hook may be called on any thread, one call at a time.
DebugOutputHook SetDebugOutputHook(DebugOutputHook hook);

} // namespace kest::platform
