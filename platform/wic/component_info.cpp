/*
 * Exposes the layer's pixel-format descriptions as WIC component information. CreateComponentInfo
 * looks the GUID up in the pixel-format table and wraps the entry it finds in a PixelFormatInfo,
 * whose getters copy fields of that entry out to the caller. GUIDs that are not known pixel
 * formats get no object.
 */
#include "component_info.h"

#include "pixel_formats.h"
#include "wic_object.h"

namespace kest::wic {

namespace {

class PixelFormatInfo final : public WicObject<PixelFormatInfo, IWICPixelFormatInfo> {
public:
    explicit PixelFormatInfo(const PixelFormatDesc& format) : format_(format) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        return kest::platform::QueryInterfaceAs<IWICPixelFormatInfo>(
            this, riid, {IID_IWICComponentInfo, IID_IWICPixelFormatInfo}, object);
    }

    HRESULT STDMETHODCALLTYPE GetComponentType(WICComponentType* type) override {
        if (type == nullptr) {
            return E_INVALIDARG;
        }
        *type = WICPixelFormat;
        return S_OK;
    }

    // A pixel format's class ID is reported as its format GUID.
    HRESULT STDMETHODCALLTYPE GetCLSID(CLSID* clsid) override { return GetFormatGUID(clsid); }

    HRESULT STDMETHODCALLTYPE GetFormatGUID(GUID* format) override {
        if (format == nullptr) {
            return E_INVALIDARG;
        }
        *format = *format_.guid;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetBitsPerPixel(UINT* bitsPerPixel) override {
        if (bitsPerPixel == nullptr) {
            return E_INVALIDARG;
        }
        *bitsPerPixel = format_.bitsPerPixel;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetChannelCount(UINT* channelCount) override {
        if (channelCount == nullptr) {
            return E_INVALIDARG;
        }
        *channelCount = format_.channelCount;
        return S_OK;
    }

private:
    friend class kest::platform::SelfOwned<PixelFormatInfo>;
    ~PixelFormatInfo() = default;

    // Holds a reference to the table entry rather than a copy, so the entry must outlive this
    // object.
    const PixelFormatDesc& format_;
};

} // namespace

// Unknown GUIDs give WINCODEC_ERR_COMPONENTNOTFOUND and leave info unwritten.
HRESULT CreateComponentInfo(REFCLSID component, IWICComponentInfo** info) {
    const PixelFormatDesc* format = FindPixelFormat(component);
    if (format == nullptr) {
        return WINCODEC_ERR_COMPONENTNOTFOUND;
    }
    *info = new PixelFormatInfo(*format);
    return S_OK;
}

} // namespace kest::wic
