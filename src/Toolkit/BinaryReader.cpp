/*
 * Reads a whole file into one buffer and parses it in place: ReadEntireFile turns each failure
 * into an HRESULT, the constructor turns any failure into an exception, and ReadBytes alone
 * advances the position.
 */
#include "BinaryReader.h"

#include <new>

namespace Toolkit {
namespace {

// Closes the handle on every return path; a failed open's INVALID_HANDLE_VALUE is left alone.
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

// HRESULT_FROM_WIN32 of ERROR_SUCCESS is S_OK, so a failure without a recorded error becomes
// E_FAIL.
HRESULT LastErrorResult() {
    const DWORD error = GetLastError();
    return error == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(error);
}

} // namespace

HRESULT BinaryReader::ReadEntireFile(const wchar_t* fileName, std::unique_ptr<uint8_t[]>& data,
                                     size_t* dataSize) {
    if (fileName == nullptr || dataSize == nullptr) {
        return E_POINTER;
    }
    *dataSize = 0;
    ScopedFile file(CreateFileW(fileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.Get() == INVALID_HANDLE_VALUE) {
        return LastErrorResult();
    }
    FILE_STANDARD_INFO info{};
    if (!GetFileInformationByHandleEx(file.Get(), FileStandardInfo, &info, sizeof info)) {
        return LastErrorResult();
    }
    // The size must fit the DWORD that one ReadFile call takes.
    if (info.EndOfFile.QuadPart < 0 || info.EndOfFile.QuadPart > static_cast<LONGLONG>(UINT32_MAX)) {
        return E_FAIL;
    }
    const DWORD size = static_cast<DWORD>(info.EndOfFile.QuadPart);

    // Nothrow new returns null instead of throwing, giving E_OUTOFMEMORY.
    data.reset(new (std::nothrow) uint8_t[size]);
    if (!data) {
        return E_OUTOFMEMORY;
    }
    DWORD bytesRead = 0;
    if (!ReadFile(file.Get(), data.get(), size, &bytesRead, nullptr)) {
        return LastErrorResult();
    }
    if (bytesRead < size) {
        return E_FAIL;
    }
    *dataSize = size;
    return S_OK;
}

BinaryReader::BinaryReader(const wchar_t* fileName) {
    size_t size = 0;
    if (FAILED(ReadEntireFile(fileName, fileData, &size))) {
        throw std::runtime_error("BinaryReader");
    }
    readPosition = fileData.get();
    readEnd = readPosition + size;
}

const uint8_t* BinaryReader::ReadBytes(size_t count) {
    // Comparing count with BytesLeft, not position plus count with the end, cannot overflow the
    // pointer.
    if (count > BytesLeft()) {
        throw std::runtime_error("End of file");
    }
    const uint8_t* start = readPosition;
    readPosition += count;
    return start;
}

} // namespace Toolkit
