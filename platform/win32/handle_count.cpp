// SetHandleCount: the process's open-file limit. Windows gives a process handles by the million; a POSIX
// process starts at its soft limit of descriptors, often 1024, which idle peers alone can use up. Asking
// raises the soft limit towards the number asked for, never past the hard limit and never down.
#include <sys/resource.h>

#include <algorithm>
#include <climits>

#include "winbase.h"

UINT WINAPI SetHandleCount(UINT number) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return 0;
    }
    const rlim_t wanted = std::min<rlim_t>(number, limit.rlim_max);
    if (wanted > limit.rlim_cur) {
        rlimit raised = limit;
        raised.rlim_cur = wanted;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            limit = raised;
        }
    }
    return static_cast<UINT>(std::min<rlim_t>(limit.rlim_cur, UINT_MAX));
}
