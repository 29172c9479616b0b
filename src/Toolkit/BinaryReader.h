// A whole file read into memory and parsed in place, front to back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <windows.h>

namespace Toolkit {

class BinaryReader {
public:
    // Throws std::exception "BinaryReader" when the file cannot be read; says nothing more.
    explicit BinaryReader(const wchar_t* fileName);
    BinaryReader(const BinaryReader&) = delete;
    BinaryReader& operator=(const BinaryReader&) = delete;

    // One value of a fixed-size type; std::exception "End of file" (without moving on) when it would end
    // past the file.
    template <typename T>
    T ReadValue() {
        T value;
        std::memcpy(&value, ReadBytes(sizeof(T)), sizeof(T));
        return value;
    }

    // `count` consecutive values in place (unaligned: copy them out); the size is checked in 64 bits against
    // the bytes left before anything is read.
    template <typename T>
    const T* ReadValues(uint64_t count) {
        if (count > BytesLeft() / sizeof(T)) {
            throw std::runtime_error("End of file");
        }
        return reinterpret_cast<const T*>(ReadBytes(static_cast<size_t>(count * sizeof(T))));
    }

    size_t BytesLeft() const { return static_cast<size_t>(readEnd - readPosition); }

    // The whole file, in one read. A size of 4 GiB or more, or a short read: E_FAIL; no memory:
    // E_OUTOFMEMORY; a failed open, size query or read: the system's error as an HRESULT.
    static HRESULT ReadEntireFile(const wchar_t* fileName, std::unique_ptr<uint8_t[]>& data,
                                  size_t* dataSize);

private:
    const uint8_t* ReadBytes(size_t count);

    const uint8_t* readPosition = nullptr;
    const uint8_t* readEnd = nullptr;
    std::unique_ptr<uint8_t[]> fileData;
};

} // namespace Toolkit
