/*
 * Calls select until it returns a direct-mode backend or kBackendAttempts selections have been
 * made, logging every retry and a final give-up.
 */
#include "BackendRetries.h"

#include "../RuntimeCommon/Log.h"

namespace Kest {

std::unique_ptr<IRenderingBackend> AcquireBackend(const std::function<IRenderingBackend*()>& select,
                                                  const std::function<void()>& wait) {
    std::unique_ptr<IRenderingBackend> backend(select());
    for (int attempt = 1; !backend->IsDirectMode() && attempt < kBackendAttempts; ++attempt) {
        Log(LogLevel::Warning, "Failed to find direct-mode backend, retrying in 1s.", 0);
        // The previous backend is destroyed before the wait, so at most one exists at a time.
        backend.reset();
        wait();
        backend.reset(select());
    }
    if (!backend->IsDirectMode()) {
        Log(LogLevel::Warning, "Failed to find direct-mode backend, giving up.", 0);
    }
    return backend;
}

} // namespace Kest
