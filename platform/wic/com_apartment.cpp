// COM's per-thread initialisation and the creation of the layer's classes. Only the imaging factories are
// registered; they are free-threaded, so either threading model may make them.
#include <combaseapi.h>
#include <propidl.h>
#include <wincodec.h>

#include "imaging_factory.h"
#include "settings.h"

namespace {

// How many successful CoInitializeEx calls this thread has not yet undone, and the model they chose.
thread_local unsigned t_initCount = 0;
thread_local DWORD t_model = COINIT_MULTITHREADED;

} // namespace

extern "C" HRESULT WINAPI CoInitializeEx(LPVOID reserved, DWORD coInit) {
    if (reserved != nullptr) {
        return E_INVALIDARG;
    }
    const DWORD model = coInit & COINIT_APARTMENTTHREADED;
    if (t_initCount > 0 && model != t_model) {
        return RPC_E_CHANGED_MODE;
    }
    t_model = model;
    ++t_initCount;
    return t_initCount == 1 ? S_OK : S_FALSE;
}

extern "C" void WINAPI CoUninitialize() {
    if (t_initCount > 0) {
        --t_initCount;
    }
}

extern "C" HRESULT WINAPI CoCreateInstance(const GUID& clsid, IUnknown* outer, DWORD clsContext,
                                           const GUID& iid, LPVOID* object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    if (t_initCount == 0) {
        return CO_E_NOTINITIALIZED;
    }
    if (outer != nullptr) {
        return CLASS_E_NOAGGREGATION;
    }
    if ((clsContext & CLSCTX_INPROC_SERVER) == 0) {
        return REGDB_E_CLASSNOTREG;
    }
    if (clsid == CLSID_WICImagingFactory2 && !kest::wic::Factory2Refused()) {
        return kest::wic::CreateImagingFactory(true, iid, object);
    }
    if (clsid == CLSID_WICImagingFactory1) {
        return kest::wic::CreateImagingFactory(false, iid, object);
    }
    return REGDB_E_CLASSNOTREG;
}

extern "C" HRESULT WINAPI PropVariantClear(PROPVARIANT* value) {
    if (value == nullptr) {
        return S_OK;
    }
    if (value->vt == VT_LPSTR || value->vt == VT_LPWSTR) {
        CoTaskMemFree(value->pszVal);
    }
    PropVariantInit(value);
    return S_OK;
}
