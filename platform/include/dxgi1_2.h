// DXGI 1.2 additions: shared resources opened by name.
#pragma once

#include "dxgi.h"

// Access bits for the `access` argument of CreateSharedHandle; the two are distinct bits.
#define DXGI_SHARED_RESOURCE_READ 0x80000000UL
#define DXGI_SHARED_RESOURCE_WRITE 0x1UL

KEST_DEFINE_GUID(IID_IDXGIResource1, 0x30961379, 0x4609, 0x4a41, 0x99, 0x8e, 0x54, 0xfe, 0x56, 0x7e, 0xe0,
                 0xc1);

struct IDXGIResource1 : IDXGIResource {
    virtual HRESULT STDMETHODCALLTYPE CreateSharedHandle(const SECURITY_ATTRIBUTES* attributes, DWORD access,
                                                         LPCWSTR name, HANDLE* handle) = 0;

protected:
    // Protected, so no caller can delete the object through an IDXGIResource1 pointer; its
    // lifetime is left to Release.
    ~IDXGIResource1() = default;
};
