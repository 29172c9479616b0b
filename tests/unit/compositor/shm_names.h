// Shared-memory names for one test: unique per process, so parallel runs never meet.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

inline std::string TestGuid(const std::string& tag) {
    return "kest-test-" + std::to_string(getpid()) + "-" + tag;
}

inline bool ShmExists(const std::string& name) {
    struct stat status {};
    return stat(("/dev/shm/" + name).c_str(), &status) == 0;
}

// What a faulty or hostile client can do to an object it maps: cut it down to nothing.
inline bool CutShort(const std::string& name) {
    const int fd = shm_open(("/" + name).c_str(), O_RDWR, 0);
    const bool cut = fd >= 0 && ftruncate(fd, 0) == 0;
    if (fd >= 0) {
        close(fd);
    }
    return cut;
}
