/*
 * Reads the running program's path from /proc/self/exe, doubling the buffer until the link fits,
 * and takes its folder from that.
 */
#include "executable_path.h"

#include <unistd.h>

namespace kest::platform {

bool ReadExecutablePath(std::string& path) {
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            return false;
        }
        // readlink neither terminates nor reports truncation, so only a result shorter than the
        // buffer is known to be whole.
        if (size_t(length) < buffer.size()) {
            buffer.resize(size_t(length));
            path = std::move(buffer);
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string ExecutableFolder() {
    std::string path;
    if (!ReadExecutablePath(path)) {
        return {};
    }
    const size_t slash = path.find_last_of('/');
    // A path with no slash, or only a leading one, gives an empty folder.
    return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

} // namespace kest::platform
