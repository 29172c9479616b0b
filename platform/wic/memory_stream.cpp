/*
 * Provides a WIC stream over caller-owned memory, and turns any IStream into ImageBytes for
 * decoding. MemoryStream reads, writes and seeks within the fixed buffer given to
 * InitializeFromMemory and never grows it. StreamBytes recognizes the layer's own stream by a
 * private interface ID and takes its bytes in place. Any other stream is seeked to its end to find
 * the size, rewound, and read into a shared vector.
 */
#include "memory_stream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "wic_object.h"

namespace kest::wic {

namespace {

// Answered only by the layer's stream.
constexpr IID kIidLayerStream = {
    0x4B455354, 0x5749, 0x4331, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02}};

// Streams that are not the layer's are read whole; a larger one is refused.
constexpr uint64_t kMaxStreamCopy = 0xFFFFFFFFu;

// position_ never exceeds size_: Seek refuses targets past the end, and Read and Write move it by
// at most what remains.
class MemoryStream final : public WicObject<MemoryStream, IWICStream> {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        return kest::platform::QueryInterfaceAs<IWICStream>(
            this, riid, {IID_ISequentialStream, IID_IStream, IID_IWICStream, kIidLayerStream}, object);
    }

    HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG size, ULONG* read) override {
        if (buffer == nullptr && size > 0) {
            return E_INVALIDARG;
        }
        // With size 100 and position 90, a request for 16 gives 10 bytes and S_FALSE. At the end
        // of the buffer, a read gives 0 bytes.
        const size_t available = position_ < size_ ? size_ - position_ : 0;
        const ULONG count = static_cast<ULONG>(std::min<size_t>(size, available));
        if (count > 0) {
            std::memcpy(buffer, data_ + position_, count);
        }
        position_ += count;
        if (read != nullptr) {
            *read = count;
        }
        return count == size ? S_OK : S_FALSE;
    }

    HRESULT STDMETHODCALLTYPE Write(const void* buffer, ULONG size, ULONG* written) override {
        if (buffer == nullptr && size > 0) {
            return E_INVALIDARG;
        }
        // Writes never grow the buffer. A write that would pass the end fails whole with
        // STG_E_MEDIUMFULL and writes nothing.
        if (position_ > size_ || size > size_ - position_) {
            return STG_E_MEDIUMFULL;
        }
        if (size > 0) {
            std::memcpy(data_ + position_, buffer, size);
        }
        position_ += size;
        if (written != nullptr) {
            *written = size;
        }
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
        int64_t base = 0;
        if (origin == STREAM_SEEK_CUR) {
            base = static_cast<int64_t>(position_);
        } else if (origin == STREAM_SEEK_END) {
            base = static_cast<int64_t>(size_);
        } else if (origin != STREAM_SEEK_SET) {
            return STG_E_INVALIDFUNCTION;
        }
        // With size 100 and position 40, a move of -50 from the current position gives -10 and is
        // rejected. A move of 0 from the end gives 100 and is allowed.
        const int64_t target = base + move.QuadPart;
        if (target < 0 || static_cast<uint64_t>(target) > size_) {
            return E_INVALIDARG;
        }
        position_ = static_cast<size_t>(target);
        if (newPosition != nullptr) {
            newPosition->QuadPart = position_;
        }
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE InitializeFromMemory(WICInProcPointer buffer, DWORD size) override {
        if (buffer == nullptr) {
            return E_INVALIDARG;
        }
        // The stream keeps the pointer, not a copy, so the memory must outlive every read, and a
        // second binding is refused.
        if (data_ != nullptr) {
            return WINCODEC_ERR_WRONGSTATE;
        }
        data_ = buffer;
        size_ = size;
        position_ = 0;
        return S_OK;
    }

    // The bytes read in place; none before InitializeFromMemory.
    HRESULT Bytes(ImageBytes* bytes) const {
        if (data_ == nullptr) {
            return WINCODEC_ERR_NOTINITIALIZED;
        }
        // No owner is set, so the bytes point straight into the caller's memory.
        bytes->data = data_;
        bytes->size = size_;
        return S_OK;
    }

private:
    friend class kest::platform::SelfOwned<MemoryStream>;
    ~MemoryStream() = default;

    BYTE* data_ = nullptr;
    size_t size_ = 0;
    size_t position_ = 0;
};

} // namespace

HRESULT CreateMemoryStream(IWICStream** stream) {
    *stream = new MemoryStream();
    return S_OK;
}

HRESULT StreamBytes(IStream* stream, ImageBytes* bytes) {
    void* layer = nullptr;
    // Only MemoryStream answers the private IID, so the cast from the returned IWICStream pointer
    // reaches the right type. Release gives back the reference that QueryInterface added.
    if (SUCCEEDED(stream->QueryInterface(kIidLayerStream, &layer))) {
        auto* ours = static_cast<MemoryStream*>(static_cast<IWICStream*>(layer));
        const HRESULT hr = ours->Bytes(bytes);
        ours->Release();
        return hr;
    }
    ULARGE_INTEGER end{};
    LARGE_INTEGER zero{};
    HRESULT hr = stream->Seek(zero, STREAM_SEEK_END, &end);
    if (FAILED(hr)) {
        return hr;
    }
    // Checked before anything is allocated: a stream ending past 0xFFFFFFFF bytes gives
    // ERROR_FILE_TOO_LARGE.
    if (end.QuadPart > kMaxStreamCopy) {
        return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
    }
    hr = stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    if (FAILED(hr)) {
        return hr;
    }
    try {
        auto copy = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(end.QuadPart));
        ULONG read = 0;
        // A single Read call is made. If it returns fewer bytes, the copy is shrunk to match
        // rather than failing.
        hr = stream->Read(copy->data(), static_cast<ULONG>(copy->size()), &read);
        if (FAILED(hr)) {
            return hr;
        }
        copy->resize(read);
        bytes->data = copy->data();
        bytes->size = copy->size();
        bytes->owner = std::move(copy);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

} // namespace kest::wic
