/*
 * _getcwd over POSIX getcwd: the folder is read into a string that doubles on ERANGE, then copied
 * into the caller's buffer, or into a malloc'd one when buffer is null, sized to the larger of
 * size and the path length plus one.
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "direct.h"

char* _getcwd(char* buffer, int size) {
    std::string folder(256, '\0');
    while (::getcwd(folder.data(), folder.size()) == nullptr) {
        if (errno != ERANGE) {
            return nullptr;
        }
        folder.resize(folder.size() * 2);
    }
    // Trims the string at the terminator getcwd wrote.
    folder.resize(std::strlen(folder.c_str()));
    const size_t needed = folder.size() + 1;
    if (buffer == nullptr) {
        const size_t length =
            size > 0 && static_cast<size_t>(size) > needed ? static_cast<size_t>(size) : needed;
        buffer = static_cast<char*>(std::malloc(length));
        if (buffer == nullptr) {
            errno = ENOMEM;
            return nullptr;
        }
    } else if (size <= 0 || static_cast<size_t>(size) < needed) {
        errno = ERANGE;
        return nullptr;
    }
    std::memcpy(buffer, folder.c_str(), needed);
    return buffer;
}
