/*
 * Answers metadata queries for a frame straight from the header of its shared Container. It
 * reports the container format GUID and at most two names, each only when the header holds that
 * optional value. The reader holds the container through a shared_ptr, so the header stays valid
 * for as long as the reader lives.
 */
#include "metadata_reader.h"

#include <string>

#include "wic_object.h"

namespace kest::wic {

namespace {

// The name as UTF-16 code units, one per element; the names asked for are ASCII.
bool NameIs(LPCWSTR name, const char* expected) {
    // Each character of `expected` is compared in turn, so a name that ends early fails at its
    // terminator and is never read past it; "/sRGB" against "/sRGB/RenderingIntent" fails at index
    // 5.
    size_t i = 0;
    for (; expected[i] != '\0'; ++i) {
        if (name[i] != static_cast<WCHAR>(expected[i])) {
            return false;
        }
    }
    // Every character matched, so the name must end here too; "/sRGB/RenderingIntentX" is refused.
    return name[i] == 0;
}

class MetadataReader final : public WicObject<MetadataReader, IWICMetadataQueryReader> {
public:
    explicit MetadataReader(std::shared_ptr<Container> container) : container_(std::move(container)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        return kest::platform::QueryInterfaceAs<IWICMetadataQueryReader>(
            this, riid, {IID_IWICMetadataQueryReader}, object);
    }

    HRESULT STDMETHODCALLTYPE GetContainerFormat(GUID* containerFormat) override {
        if (containerFormat == nullptr) {
            return E_INVALIDARG;
        }
        *containerFormat = container_->Header().container;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetMetadataByName(LPCWSTR name, PROPVARIANT* value) override {
        if (name == nullptr) {
            return E_INVALIDARG;
        }
        const FrameHeader& header = container_->Header();
        // The name is compared only when the header carries an intent, so a PNG without an sRGB
        // chunk gives not found. A null value is accepted: success then only says the name exists.
        if (header.srgbRenderingIntent && NameIs(name, "/sRGB/RenderingIntent")) {
            if (value != nullptr) {
                PropVariantInit(value);
                value->vt = VT_UI1;
                value->bVal = *header.srgbRenderingIntent;
            }
            return S_OK;
        }
        if (header.exifColorSpace && NameIs(name, "System.Image.ColorSpace")) {
            if (value != nullptr) {
                PropVariantInit(value);
                value->vt = VT_UI2;
                value->uiVal = *header.exifColorSpace;
            }
            return S_OK;
        }
        return WINCODEC_ERR_PROPERTYNOTFOUND;
    }

private:
    friend class kest::platform::SelfOwned<MetadataReader>;
    ~MetadataReader() = default;

    std::shared_ptr<Container> container_;
};

} // namespace

HRESULT CreateMetadataReader(std::shared_ptr<Container> container, IWICMetadataQueryReader** reader) {
    *reader = new MetadataReader(std::move(container));
    return S_OK;
}

} // namespace kest::wic
