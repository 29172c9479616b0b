// Shared-memory names for one test: unique per process, so parallel runs never meet.
#pragma once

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
