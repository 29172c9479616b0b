// Start-up's search for a direct-mode backend: up to five selections, one second apart, while the backend
// selected is not a direct-mode one.
#pragma once

#include "../Rendering/IRenderingBackend.h"

#include <functional>
#include <memory>

namespace Kest {

constexpr int kBackendAttempts = 5;

// `select` makes a new backend (the caller's to own); `wait` sleeps the second between attempts. Each backend
// that is not in direct mode is destroyed before the wait. The last one is kept whatever it is.
std::unique_ptr<IRenderingBackend> AcquireBackend(const std::function<IRenderingBackend*()>& select,
                                                  const std::function<void()>& wait);

} // namespace Kest
