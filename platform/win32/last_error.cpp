#include <csignal>

#include "errhandlingapi.h"

namespace {

thread_local DWORD lastError = ERROR_SUCCESS;

// Windows has no SIGPIPE: writing to a closed socket or pipe is an error result there, never the end of the
// process. Every program of the system calls GetLastError/SetLastError, which links this file in.
const bool sigpipeIgnored = [] { return std::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();

} // namespace

DWORD WINAPI GetLastError() {
    return lastError;
}

void WINAPI SetLastError(DWORD error) {
    lastError = error;
}
