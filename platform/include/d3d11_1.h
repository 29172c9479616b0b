// Direct3D 11.1 additions: the device that opens shared resources by name.
#pragma once

#include "d3d11.h"
#include "dxgi1_2.h"

// Interface ID that a riid argument names to ask for an ID3D11Device1.
KEST_DEFINE_GUID(IID_ID3D11Device1, 0xa04bfb29, 0x08ef, 0x43d6, 0xa4, 0x9c, 0xa9, 0xbd, 0xbd, 0xcb, 0xe6,
                 0x86);

// Adds two ways to open a resource shared from elsewhere, by handle or by name; each hands back
// the interface riid names through result.
struct ID3D11Device1 : ID3D11Device {
    virtual HRESULT STDMETHODCALLTYPE OpenSharedResource1(HANDLE resource, REFIID riid, void** result) = 0;
    virtual HRESULT STDMETHODCALLTYPE OpenSharedResourceByName(LPCWSTR name, DWORD desiredAccess, REFIID riid,
                                                               void** result) = 0;

protected:
    // The destructor is protected, so no caller can delete the device through this pointer.
    ~ID3D11Device1() = default;
};
