// Layer-internal: the reference counting every imaging object shares, and the layer's private interfaces
// through which its objects recognise each other.
#pragma once

#include <kest_platform/com_object.h>
#include <wincodec.h>

#include <vector>

namespace kest::wic {

// `Self` derives from this with the interface it implements; the last Release deletes it.
template <class Self, class Interface>
class WicObject : public Interface, public kest::platform::SelfOwned<Self> {
public:
    ULONG STDMETHODCALLTYPE AddRef() override { return this->AddRefSelf(); }
    ULONG STDMETHODCALLTYPE Release() override { return this->ReleaseSelf(); }
};

// Makes a new object and hands out `iid` of it; the creator's reference is dropped either way.
template <class Object>
HRESULT HandOut(Object* object, REFIID iid, void** out) {
    const HRESULT hr = object->QueryInterface(iid, out);
    object->Release();
    return hr;
}

} // namespace kest::wic
