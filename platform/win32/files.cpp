// Files opened for reading over POSIX descriptors, behind handles of the layer's handle table.
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kest_platform/handle.h"
#include "errhandlingapi.h"
#include "fileapi.h"
#include "file_path.h"

namespace kest::platform {
namespace {

class FileHandle : public HandleObject {
public:
    explicit FileHandle(int descriptor) : descriptor_(descriptor) {}
    ~FileHandle() override { ::close(descriptor_); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    int Descriptor() const { return descriptor_; }

private:
    int descriptor_;
};

template <typename T>
T Fail(DWORD error, T result) {
    SetLastError(error);
    return result;
}

// The native path of a file name, or none with the last error set: a name that cannot be spelled here names
// no file, and an empty one no path.
std::optional<std::string> NativePathOrFail(LPCWSTR fileName) {
    std::optional<std::string> path = NativePathFromWide(fileName);
    if (!path) {
        return Fail(ERROR_FILE_NOT_FOUND, std::optional<std::string>());
    }
    if (path->empty()) {
        return Fail(ERROR_PATH_NOT_FOUND, std::optional<std::string>());
    }
    return path;
}

} // namespace
} // namespace kest::platform

using kest::platform::Fail;
using kest::platform::FileHandle;

HANDLE WINAPI CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD, LPSECURITY_ATTRIBUTES,
                          DWORD creationDisposition, DWORD, HANDLE) {
    if (fileName == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    }
    if (desiredAccess != GENERIC_READ || creationDisposition != OPEN_EXISTING) {
        return Fail(ERROR_NOT_SUPPORTED, INVALID_HANDLE_VALUE);
    }
    const std::optional<std::string> path = kest::platform::NativePathOrFail(fileName);
    if (!path) {
        return INVALID_HANDLE_VALUE;
    }
    int descriptor;
    do {
        // Without O_NONBLOCK, opening a FIFO would wait for a writer.
        descriptor = ::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        return Fail(kest::platform::Win32ErrorForPath(*path, errno), INVALID_HANDLE_VALUE);
    }
    struct stat info;
    // Folders open only with backup semantics on Windows, which the layer does not offer. FIFOs, sockets and
    // device nodes are no files a reader can size and read to the end: refused the same way.
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) ||
        ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(descriptor);
        return Fail(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
    }
    SetLastError(ERROR_SUCCESS);
    return kest::platform::RegisterHandle(std::make_shared<FileHandle>(descriptor));
}

BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
                     LPOVERLAPPED overlapped) {
    if (bytesRead != nullptr) {
        *bytesRead = 0;
    }
    auto handle = kest::platform::LookupHandleAs<FileHandle>(file);
    if (!handle) {
        return Fail(ERROR_INVALID_HANDLE, FALSE);
    }
    if (overlapped != nullptr || bytesRead == nullptr || (buffer == nullptr && bytesToRead != 0)) {
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    }
    // A file read returns short only at its end, so keep reading what the kernel hands out in parts.
    auto* out = static_cast<char*>(buffer);
    DWORD total = 0;
    while (total < bytesToRead) {
        const ssize_t got = ::read(handle->Descriptor(), out + total, bytesToRead - total);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            *bytesRead = total;
            return Fail(errno == EISDIR ? ERROR_ACCESS_DENIED : ERROR_INVALID_HANDLE, FALSE);
        }
        if (got == 0) {
            break;
        }
        total += static_cast<DWORD>(got);
    }
    *bytesRead = total;
    return TRUE;
}

BOOL WINAPI GetFileInformationByHandleEx(HANDLE file, FILE_INFO_BY_HANDLE_CLASS infoClass, LPVOID info,
                                         DWORD infoSize) {
    auto handle = kest::platform::LookupHandleAs<FileHandle>(file);
    if (!handle) {
        return Fail(ERROR_INVALID_HANDLE, FALSE);
    }
    if (infoClass != FileStandardInfo || info == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    }
    if (infoSize < sizeof(FILE_STANDARD_INFO)) {
        return Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
    }
    struct stat status;
    if (::fstat(handle->Descriptor(), &status) != 0) {
        return Fail(ERROR_INVALID_HANDLE, FALSE);
    }
    FILE_STANDARD_INFO standard{};
    standard.AllocationSize.QuadPart = static_cast<LONGLONG>(status.st_blocks) * 512;
    standard.EndOfFile.QuadPart = static_cast<LONGLONG>(status.st_size);
    standard.NumberOfLinks = static_cast<DWORD>(status.st_nlink);
    standard.DeletePending = FALSE;
    standard.Directory = S_ISDIR(status.st_mode) ? TRUE : FALSE;
    std::memcpy(info, &standard, sizeof standard);
    return TRUE;
}

BOOL WINAPI GetFileSizeEx(HANDLE file, PLARGE_INTEGER size) {
    FILE_STANDARD_INFO standard;
    if (!GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard)) {
        return FALSE;
    }
    if (size == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    }
    *size = standard.EndOfFile;
    return TRUE;
}

DWORD WINAPI GetFileAttributesW(LPCWSTR fileName) {
    if (fileName == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER, INVALID_FILE_ATTRIBUTES);
    }
    const std::optional<std::string> path = kest::platform::NativePathOrFail(fileName);
    if (!path) {
        return INVALID_FILE_ATTRIBUTES;
    }
    struct stat status;
    if (::stat(path->c_str(), &status) != 0) {
        return Fail(kest::platform::Win32ErrorForPath(*path, errno), INVALID_FILE_ATTRIBUTES);
    }
    return S_ISDIR(status.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}
