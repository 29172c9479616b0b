// Named file mappings over POSIX shared memory. The creator's handle owns the name: closing it unlinks the
// name (openers keep what they mapped), so that names never outlive the process that made them on purpose. A
// name that existed before is only opened and never unlinked.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "errhandlingapi.h"
#include "kest_platform/handle.h"
#include "memoryapi.h"

namespace {

using kest::platform::HandleObject;

class FileMapping final : public HandleObject {
public:
    FileMapping(int fd, std::string name, bool creator) : fd(fd), name(std::move(name)), creator(creator) {}
    ~FileMapping() override {
        close(fd);
        if (creator) {
            shm_unlink(name.c_str());
        }
    }

    const int fd;
    const std::string name;
    const bool creator;
};

// Views by address, for UnmapViewOfFile.
struct ViewTable {
    std::mutex mutex;
    std::map<const void*, size_t> sizes;
};

ViewTable& Views() {
    static ViewTable* table = new ViewTable; // outlives static destructors that may unmap
    return *table;
}

DWORD ErrorFromErrno(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case ENOMEM:
    case ENOSPC:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return ERROR_INVALID_PARAMETER;
    }
}

// "/" and the name; false for a name POSIX cannot hold (empty, with a '/' or '\', or too long).
bool PosixName(LPCSTR name, std::string& posixName) {
    if (name == nullptr || name[0] == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (std::strpbrk(name, "/\\") != nullptr) {
        SetLastError(ERROR_BAD_PATHNAME);
        return false;
    }
    posixName = std::string("/") + name;
    if (posixName.size() > 255) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    return true;
}

HANDLE Register(int fd, std::string posixName, bool creator) {
    return kest::platform::RegisterHandle(std::make_shared<FileMapping>(fd, std::move(posixName), creator));
}

} // namespace

HANDLE WINAPI CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD maximumSizeHigh,
                                 DWORD maximumSizeLow, LPCSTR name) {
    const uint64_t size = (static_cast<uint64_t>(maximumSizeHigh) << 32) | maximumSizeLow;
    if (file != INVALID_HANDLE_VALUE || protect != PAGE_READWRITE || size == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string posixName;
    if (!PosixName(name, posixName)) {
        return nullptr;
    }

    int fd = shm_open(posixName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
            const int error = errno;
            close(fd);
            shm_unlink(posixName.c_str());
            SetLastError(ErrorFromErrno(error));
            return nullptr;
        }
        HANDLE handle = Register(fd, std::move(posixName), true);
        SetLastError(ERROR_SUCCESS);
        return handle;
    }
    if (errno != EEXIST) {
        SetLastError(ErrorFromErrno(errno));
        return nullptr;
    }
    // As on Windows: the existing object is opened, and the caller learns that it existed.
    fd = shm_open(posixName.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) {
        SetLastError(ErrorFromErrno(errno));
        return nullptr;
    }
    HANDLE handle = Register(fd, std::move(posixName), false);
    SetLastError(ERROR_ALREADY_EXISTS);
    return handle;
}

HANDLE WINAPI OpenFileMappingA(DWORD desiredAccess, BOOL, LPCSTR name) {
    std::string posixName;
    if (!PosixName(name, posixName)) {
        return nullptr;
    }
    const int flags = (desiredAccess & FILE_MAP_WRITE) ? O_RDWR : O_RDONLY;
    const int fd = shm_open(posixName.c_str(), flags | O_CLOEXEC, 0);
    if (fd < 0) {
        SetLastError(ErrorFromErrno(errno));
        return nullptr;
    }
    return Register(fd, std::move(posixName), false);
}

LPVOID WINAPI MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD offsetHigh, DWORD offsetLow,
                            SIZE_T bytes) {
    auto object = kest::platform::LookupHandleAs<FileMapping>(mapping);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    struct stat status {};
    if (fstat(object->fd, &status) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return nullptr;
    }
    const uint64_t offset = (static_cast<uint64_t>(offsetHigh) << 32) | offsetLow;
    const uint64_t objectSize = static_cast<uint64_t>(status.st_size);
    if (offset % static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) != 0 || offset >= objectSize ||
        bytes > objectSize - offset) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    const size_t length = bytes != 0 ? bytes : static_cast<size_t>(objectSize - offset);
    const int protection = (desiredAccess & FILE_MAP_WRITE) ? PROT_READ | PROT_WRITE : PROT_READ;
    void* address = mmap(nullptr, length, protection, MAP_SHARED, object->fd, static_cast<off_t>(offset));
    if (address == MAP_FAILED) {
        SetLastError(ErrorFromErrno(errno));
        return nullptr;
    }
    ViewTable& views = Views();
    std::lock_guard lock(views.mutex);
    views.sizes[address] = length;
    return address;
}

BOOL WINAPI UnmapViewOfFile(LPCVOID address) {
    ViewTable& views = Views();
    size_t length = 0;
    {
        std::lock_guard lock(views.mutex);
        auto it = views.sizes.find(address);
        if (it == views.sizes.end()) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        length = it->second;
        views.sizes.erase(it);
    }
    munmap(const_cast<void*>(address), length);
    return TRUE;
}
