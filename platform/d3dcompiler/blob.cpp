/*
 * Implements ID3DBlob as a heap block of bytes that is released through its own reference count.
 * CreateBlob allocates without throwing and copies the caller's bytes in. CreateTextBlob reserves
 * one extra byte so the text ends in a zero. D3DCreateBlob hands out a zero-filled blob of the
 * asked size.
 */
#include "blob.h"

#include <cstring>
#include <memory>
#include <new>

#include "d3dcompiler.h"
#include "kest_platform/com_object.h"

namespace kest::platform::d3dcompiler {
namespace {

class Blob final : public ID3DBlob, private SelfOwned<Blob> {
public:
    // A size of zero still allocates one byte, so the pointer is not null for an empty blob. The
    // trailing () zero-fills the bytes, which gives CreateTextBlob its terminating zero and
    // D3DCreateBlob its zeroed contents.
    explicit Blob(size_t size) : bytes_(new (std::nothrow) uint8_t[size == 0 ? 1 : size]()), size_(size) {}

    bool Allocated() const { return bytes_ != nullptr; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        return QueryInterfaceAs<ID3DBlob>(this, riid, {IID_ID3D10Blob}, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return AddRefSelf(); }
    ULONG STDMETHODCALLTYPE Release() override { return ReleaseSelf(); }

    LPVOID STDMETHODCALLTYPE GetBufferPointer() override { return bytes_.get(); }
    SIZE_T STDMETHODCALLTYPE GetBufferSize() override { return size_; }

private:
    friend class SelfOwned<Blob>;
    ~Blob() = default;

    std::unique_ptr<uint8_t[]> bytes_;
    size_t size_;
};

} // namespace

ID3DBlob* CreateBlob(const void* data, size_t size) {
    auto* blob = new (std::nothrow) Blob(size);
    if (blob == nullptr) {
        return nullptr;
    }
    // The nothrow array allocation leaves the bytes null when memory runs out; the half-built blob
    // is released through Release rather than returned.
    if (!blob->Allocated()) {
        blob->Release();
        return nullptr;
    }
    if (data != nullptr && size != 0) {
        std::memcpy(blob->GetBufferPointer(), data, size);
    }
    return blob;
}

ID3DBlob* CreateTextBlob(std::string_view text) {
    // One byte more than the text: "abc" gives a 4-byte blob whose last byte stays zero from the
    // constructor. Empty text gives a single zero byte.
    ID3DBlob* blob = CreateBlob(nullptr, text.size() + 1);
    if (blob != nullptr && !text.empty()) {
        std::memcpy(blob->GetBufferPointer(), text.data(), text.size());
    }
    return blob;
}

} // namespace kest::platform::d3dcompiler

HRESULT D3DCreateBlob(SIZE_T Size, ID3DBlob** ppBlob) {
    if (ppBlob == nullptr) {
        return E_INVALIDARG;
    }
    *ppBlob = kest::platform::d3dcompiler::CreateBlob(nullptr, Size);
    return *ppBlob != nullptr ? S_OK : E_OUTOFMEMORY;
}
