/*
 * D3DCompileFromFile converts the wide path to UTF-8, turns backslashes into '/', and reads the
 * whole file with POSIX calls. It passes the bytes to D3DCompile with the converted path as the
 * source name. File-system errno values are mapped to Win32-style HRESULTs, and errno values not
 * listed become E_FAIL.
 */
#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "blob.h"
#include "d3dcompiler.h"
#include "utf16_to_utf8.h"

namespace kest::platform::d3dcompiler {
namespace {

HRESULT ErrnoToHresult(int error) {
    switch (error) {
    case ENOENT:
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    case ENOTDIR:
    case ENAMETOOLONG:
        return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    case EACCES:
    case EPERM:
    case EISDIR:
        return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    case ENOMEM:
        return E_OUTOFMEMORY;
    default:
        return E_FAIL;
    }
}

HRESULT ReadWholeFile(const std::string& path, std::vector<char>& contents) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return ErrnoToHresult(errno);
    }
    HRESULT hr = S_OK;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        hr = ErrnoToHresult(errno);
    } else if (!S_ISREG(info.st_mode)) {
        hr = HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    }
    char buffer[65536];
    // The file is read in 64 KiB chunks. The loop runs only while hr is still S_OK, so a failed
    // fstat or a non-regular file skips reading but still reaches close.
    while (hr == S_OK) {
        const ssize_t got = ::read(fd, buffer, sizeof(buffer));
        // A read interrupted by a signal is retried instead of failing the whole load.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            hr = ErrnoToHresult(errno);
        } else if (got == 0) {
            break;
        } else {
            contents.insert(contents.end(), buffer, buffer + got);
        }
    }
    ::close(fd);
    return hr;
}

} // namespace
} // namespace kest::platform::d3dcompiler

HRESULT D3DCompileFromFile(LPCWSTR pFileName, const D3D_SHADER_MACRO* pDefines, ID3DInclude* pInclude,
                           LPCSTR pEntrypoint, LPCSTR pTarget, UINT Flags1, UINT Flags2, ID3DBlob** ppCode,
                           ID3DBlob** ppErrorMsgs) {
    using namespace kest::platform::d3dcompiler;
    // The out-pointers are nulled here because the path and file failures return before
    // D3DCompile, which would otherwise null them.
    if (ppCode != nullptr) {
        *ppCode = nullptr;
    }
    if (ppErrorMsgs != nullptr) {
        *ppErrorMsgs = nullptr;
    }
    std::string path;
    if (pFileName == nullptr || !Utf16ToUtf8(pFileName, path)) {
        // A null name is a bad argument, while a name that cannot be converted to UTF-8 gets its
        // own error.
        return pFileName == nullptr ? E_INVALIDARG : HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION);
    }
    // Paths are written the Windows way; the file system here separates folders with '/'.
    std::replace(path.begin(), path.end(), '\\', '/');

    std::vector<char> contents;
    const HRESULT hr = ReadWholeFile(path, contents);
    if (FAILED(hr)) {
        return hr;
    }
    // The contents carry no terminating zero, so their exact size is passed. An empty file gives
    // size zero, which D3DCompile accepts even with a null data pointer.
    return D3DCompile(contents.data(), contents.size(), path.c_str(), pDefines, pInclude, pEntrypoint,
                      pTarget, Flags1, Flags2, ppCode, ppErrorMsgs);
}
