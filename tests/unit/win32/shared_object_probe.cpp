// Another process for the shared-object tests: it creates a named file mapping as its first object, and ends
// without letting go of it, as a creator that was killed.
//   shared_object_probe abandon <name>   create, then end at once
//   shared_object_probe hold <name>      create, write one byte to stdout, end when stdin reaches its end
// Exit status: 0 created, 1 usage, 2 not created (or the name existed).
#include <unistd.h>

#include <cstring>

#include "windows.h"

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "abandon") != 0 && std::strcmp(argv[1], "hold") != 0)) {
        return 1;
    }
    const HANDLE mapping =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, argv[2]);
    const bool created = mapping != nullptr && GetLastError() == ERROR_SUCCESS;
    if (std::strcmp(argv[1], "hold") == 0) {
        const char made = created ? 1 : 0;
        (void)!write(STDOUT_FILENO, &made, 1);
        char ignored = 0;
        while (read(STDIN_FILENO, &ignored, 1) > 0) {
        }
    }
    _exit(created ? 0 : 2); // no destructor, no exit handler: the handle is never closed
}
