/*
 * Implements the imaging factory. It creates decoders from a file name or from a stream, and
 * passes component info, format converters, scalers and memory streams to their own creators. Both
 * decoder paths first turn their input into ImageBytes, either by reading the file whole or by
 * taking the stream's bytes, and then call CreateDecoder. One class serves both factory classes,
 * and version2_ changes only which interfaces QueryInterface answers.
 */
#include "imaging_factory.h"

#include <new>
#include <string>
#include <vector>

#include <fileapi.h>
#include <handleapi.h>
#include <errhandlingapi.h>

#include "bitmap_scaler.h"
#include "component_info.h"
#include "decoder.h"
#include "format_converter.h"
#include "memory_stream.h"
#include "wic_object.h"

namespace kest::wic {

namespace {

// Some failures leave the last error as ERROR_SUCCESS, and HRESULT_FROM_WIN32 of that would be
// S_OK. E_FAIL keeps the result a failure.
HRESULT LastErrorResult() {
    const DWORD error = GetLastError();
    return error == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(error);
}

// The whole file, read through the file API so that its errors are the platform's.
HRESULT ReadWholeFile(LPCWSTR fileName, ImageBytes* bytes) {
    HANDLE file = CreateFileW(fileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return LastErrorResult();
    }
    HRESULT hr = S_OK;
    FILE_STANDARD_INFO info{};
    if (!GetFileInformationByHandleEx(file, FileStandardInfo, &info, sizeof info)) {
        hr = LastErrorResult();
    } else if (info.EndOfFile.QuadPart > static_cast<LONGLONG>(UINT32_MAX)) {
        hr = HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
    } else {
        try {
            auto contents =
                std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(info.EndOfFile.QuadPart));
            DWORD read = 0;
            // An empty file skips ReadFile and yields ImageBytes of size 0, which still go on to
            // CreateDecoder.
            if (!contents->empty() &&
                !ReadFile(file, contents->data(), static_cast<DWORD>(contents->size()), &read, nullptr)) {
                hr = LastErrorResult();
            } else {
                // A short read shrinks the vector to the bytes actually read. data and size are
                // taken after the resize, and owner takes the shared vector so that data stays
                // valid.
                contents->resize(read);
                bytes->data = contents->data();
                bytes->size = contents->size();
                bytes->owner = std::move(contents);
            }
        } catch (const std::bad_alloc&) {
            hr = E_OUTOFMEMORY;
        }
    }
    // Once the file is open, the handle is closed on every path, including a failed allocation.
    CloseHandle(file);
    return hr;
}

class ImagingFactory final : public WicObject<ImagingFactory, IWICImagingFactory2> {
public:
    explicit ImagingFactory(bool version2) : version2_(version2) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (version2_) {
            return kest::platform::QueryInterfaceAs<IWICImagingFactory2>(
                this, riid, {IID_IWICImagingFactory, IID_IWICImagingFactory2}, object);
        }
        // The version-1 class does not answer IID_IWICImagingFactory2, even though the object
        // implements it.
        return kest::platform::QueryInterfaceAs<IWICImagingFactory2>(this, riid, {IID_IWICImagingFactory},
                                                                     object);
    }

    HRESULT STDMETHODCALLTYPE CreateDecoderFromFilename(LPCWSTR fileName, const GUID*, DWORD desiredAccess,
                                                        WICDecodeOptions,
                                                        IWICBitmapDecoder** decoder) override {
        if (decoder == nullptr) {
            return E_INVALIDARG;
        }
        *decoder = nullptr;
        // A request without GENERIC_READ is rejected. Other access bits, the vendor GUID and the
        // decode options are ignored.
        if (fileName == nullptr || (desiredAccess & GENERIC_READ) == 0) {
            return E_INVALIDARG;
        }
        ImageBytes bytes;
        const HRESULT hr = ReadWholeFile(fileName, &bytes);
        return FAILED(hr) ? hr : CreateDecoder(bytes, decoder);
    }

    HRESULT STDMETHODCALLTYPE CreateDecoderFromStream(IStream* stream, const GUID*, WICDecodeOptions,
                                                      IWICBitmapDecoder** decoder) override {
        if (decoder == nullptr) {
            return E_INVALIDARG;
        }
        *decoder = nullptr;
        if (stream == nullptr) {
            return E_INVALIDARG;
        }
        ImageBytes bytes;
        // Bytes of the layer's own stream are used in place, and any other stream is copied.
        const HRESULT hr = StreamBytes(stream, &bytes);
        return FAILED(hr) ? hr : CreateDecoder(bytes, decoder);
    }

    HRESULT STDMETHODCALLTYPE CreateComponentInfo(REFCLSID component, IWICComponentInfo** info) override {
        if (info == nullptr) {
            return E_INVALIDARG;
        }
        *info = nullptr;
        return kest::wic::CreateComponentInfo(component, info);
    }

    HRESULT STDMETHODCALLTYPE CreateFormatConverter(IWICFormatConverter** converter) override {
        if (converter == nullptr) {
            return E_INVALIDARG;
        }
        return kest::wic::CreateFormatConverter(converter);
    }

    HRESULT STDMETHODCALLTYPE CreateBitmapScaler(IWICBitmapScaler** scaler) override {
        if (scaler == nullptr) {
            return E_INVALIDARG;
        }
        return kest::wic::CreateBitmapScaler(scaler);
    }

    HRESULT STDMETHODCALLTYPE CreateStream(IWICStream** stream) override {
        if (stream == nullptr) {
            return E_INVALIDARG;
        }
        // The new stream holds no bytes until InitializeFromMemory is called on it.
        return CreateMemoryStream(stream);
    }

private:
    friend class kest::platform::SelfOwned<ImagingFactory>;
    ~ImagingFactory() = default;

    bool version2_;
};

} // namespace

HRESULT CreateImagingFactory(bool version2, REFIID iid, void** object) {
    return HandOut(new ImagingFactory(version2), iid, object);
}

} // namespace kest::wic
