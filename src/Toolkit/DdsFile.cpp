#include "DdsFile.h"

#include <new>

#include <windows.h>

namespace Toolkit {

namespace {

class ScopedFile {
public:
    explicit ScopedFile(HANDLE handle) : handle_(handle) {}
    ~ScopedFile() {
        if (handle_ != INVALID_HANDLE_VALUE) {
            CloseHandle(handle_);
        }
    }
    ScopedFile(const ScopedFile&) = delete;
    ScopedFile& operator=(const ScopedFile&) = delete;

    HANDLE Get() const { return handle_; }

private:
    HANDLE handle_;
};

HRESULT LastErrorResult() {
    const DWORD error = GetLastError();
    return error == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(error);
}

} // namespace

HRESULT ReadDdsFile(const wchar_t* fileName, std::unique_ptr<uint8_t[]>& ddsData, DdsHeaders* headers,
                    const uint8_t** bitData, size_t* bitSize) {
    if (fileName == nullptr || headers == nullptr || bitData == nullptr || bitSize == nullptr) {
        return E_POINTER;
    }
    ddsData.reset();
    *bitData = nullptr;
    *bitSize = 0;

    ScopedFile file(CreateFileW(fileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.Get() == INVALID_HANDLE_VALUE) {
        return LastErrorResult();
    }

    FILE_STANDARD_INFO info{};
    if (!GetFileInformationByHandleEx(file.Get(), FileStandardInfo, &info, sizeof info)) {
        return LastErrorResult();
    }
    const LONGLONG size = info.EndOfFile.QuadPart;
    if (size < static_cast<LONGLONG>(DDS_MIN_IMAGE_SIZE) || size > static_cast<LONGLONG>(UINT32_MAX)) {
        return E_FAIL;
    }
    const DWORD fileSize = static_cast<DWORD>(size);

    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[fileSize]);
    if (!buffer) {
        return E_OUTOFMEMORY;
    }
    DWORD bytesRead = 0;
    if (!ReadFile(file.Get(), buffer.get(), fileSize, &bytesRead, nullptr)) {
        return LastErrorResult();
    }
    if (bytesRead < fileSize) {
        return E_FAIL;
    }

    const HRESULT hr = GetDdsHeaders(buffer.get(), fileSize, headers, bitData, bitSize);
    if (FAILED(hr)) {
        return hr;
    }
    ddsData = std::move(buffer);
    return S_OK;
}

} // namespace Toolkit
