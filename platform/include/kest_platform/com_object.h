// Layer-internal: what the COM objects of the layer share, so that each answers the IUnknown rules the same
// way.
#pragma once

#include <atomic>
#include <initializer_list>

#include "../unknwn.h"

namespace kest::platform {

// QueryInterface of an object that offers one interface under the ids of that interface and of its bases:
// `self` is handed out with a new reference. Every object answers IID_IUnknown, so it need not be listed.
template <class Interface>
HRESULT QueryInterfaceAs(Interface* self, REFIID riid, std::initializer_list<IID> ids, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    bool offered = riid == IID_IUnknown;
    for (const IID& id : ids) {
        offered = offered || riid == id;
    }
    if (!offered) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    self->AddRef();
    *object = self;
    return S_OK;
}

// The Get* methods take an output pointer the caller may leave null.
template <class T>
void CopyOut(T* out, const T& value) {
    if (out != nullptr) {
        *out = value;
    }
}

// The reference count of an object that nothing else owns: it starts at one for the creator, and the Release
// that takes it to zero deletes the object. `Self` befriends this class when its destructor is private, so
// that only Release can delete it.
template <class Self>
class SelfOwned {
protected:
    ULONG AddRefSelf() { return refs_.fetch_add(1) + 1; }
    ULONG ReleaseSelf() {
        const ULONG count = refs_.fetch_sub(1) - 1;
        if (count == 0) {
            delete static_cast<Self*>(this);
        }
        return count;
    }

private:
    std::atomic<ULONG> refs_{1};
};

} // namespace kest::platform
