// Named file mappings over POSIX shared memory. The creator's handle owns the name: closing it unlinks the
// name while it still names the object made (views, the creator's and openers', keep what they mapped but not
// the name; any thread may close it while another reads a view). The check takes no descriptor, so closing
// never fails for want of one. A new object is named only once it has its size, so no opener sees it
// otherwise; a creator that was killed leaves a name that the next creation reclaims
// (kest_platform/shared_objects.h). A name that existed before is only opened and never unlinked. Every view
// is guarded: a peer that truncates the object costs the views their contents (they read zeros from then on,
// and VirtualQuery reports them as private memory), not the process.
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
#include "kest_platform/shared_objects.h"
#include "memoryapi.h"

namespace {

using kest::platform::HandleObject;

class FileMapping final : public HandleObject {
public:
    FileMapping(int fd, std::string name, bool creator)
        : fd(fd), name(std::move(name)), creator(creator), nameReleased(!creator) {}
    ~FileMapping() override {
        ReleaseName();
        close(fd);
    }

    bool Close() override {
        ReleaseName();
        return true;
    }

    const int fd;
    const std::string name;
    const bool creator;

private:
    void ReleaseName() {
        std::lock_guard lock(nameMutex);
        if (!nameReleased) {
            kest::platform::UnlinkSharedObjectIfSame(name, fd);
            nameReleased = true;
        }
    }

    std::mutex nameMutex;
    bool nameReleased;
};

// Views by address, for UnmapViewOfFile.
struct ViewTable {
    std::mutex mutex;
    struct View {
        size_t size;
        DWORD protect;
    };
    std::map<const void*, View> sizes;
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
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENOSYS:
    case EOPNOTSUPP:
        return ERROR_NOT_SUPPORTED;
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

    int fd = kest::platform::CreateUnnamedSharedObject(size);
    if (fd < 0) {
        SetLastError(ErrorFromErrno(errno));
        return nullptr;
    }
    if (kest::platform::NameSharedObject(fd, posixName) == 0) {
        HANDLE handle = Register(fd, std::move(posixName), true);
        SetLastError(ERROR_SUCCESS);
        return handle;
    }
    const int error = errno;
    close(fd);
    if (error != EEXIST) {
        SetLastError(ErrorFromErrno(error));
        return nullptr;
    }
    // As on Windows: the existing object is opened, and the caller learns that it existed.
    fd = kest::platform::OpenSharedObject(posixName, true);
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
    const int fd = kest::platform::OpenSharedObject(posixName, (desiredAccess & FILE_MAP_WRITE) != 0);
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
    kest::platform::GuardSharedMapping(address, length);
    ViewTable& views = Views();
    std::lock_guard lock(views.mutex);
    views.sizes[address] = {length,
                            (desiredAccess & FILE_MAP_WRITE) ? DWORD(PAGE_READWRITE) : DWORD(PAGE_READONLY)};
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
        length = it->second.size;
        views.sizes.erase(it);
    }
    kest::platform::UnguardSharedMapping(const_cast<void*>(address));
    munmap(const_cast<void*>(address), length);
    return TRUE;
}

SIZE_T WINAPI VirtualQuery(LPCVOID address, PMEMORY_BASIC_INFORMATION info, SIZE_T length) {
    if (info == nullptr || length < sizeof(MEMORY_BASIC_INFORMATION)) {
        SetLastError(ERROR_BAD_LENGTH);
        return 0;
    }
    ViewTable& views = Views();
    std::lock_guard lock(views.mutex);
    // The view that holds the address: the last one starting at or before it.
    auto it = views.sizes.upper_bound(address);
    if (it == views.sizes.begin()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    --it;
    const auto* base = static_cast<const uint8_t*>(it->first);
    if (static_cast<const uint8_t*>(address) >= base + it->second.size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    *info = {};
    info->BaseAddress = const_cast<uint8_t*>(base);
    info->AllocationBase = info->BaseAddress;
    info->AllocationProtect = it->second.protect;
    info->RegionSize = it->second.size;
    info->State = MEM_COMMIT;
    info->Protect = it->second.protect;
    info->Type = kest::platform::SharedMappingBroken(base) ? MEM_PRIVATE : MEM_MAPPED;
    return sizeof(MEMORY_BASIC_INFORMATION);
}
