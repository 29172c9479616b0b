// Windows API subset: combaseapi.
#pragma once

#include "guiddef.h"
#include "windef.h"
#include "winerror.h"

EXTERN_C LPVOID WINAPI CoTaskMemAlloc(SIZE_T size);
EXTERN_C void WINAPI CoTaskMemFree(LPVOID memory);

// COM on the calling thread. Each thread that makes COM objects first calls CoInitializeEx (S_OK, or S_FALSE
// when already initialised in the same model) and pairs every successful call with CoUninitialize.
typedef enum tagCOINIT {
    COINIT_MULTITHREADED = 0x0,
    COINIT_APARTMENTTHREADED = 0x2,
    COINIT_DISABLE_OLE1DDE = 0x4,
    COINIT_SPEED_OVER_MEMORY = 0x8,
} COINIT;

typedef enum tagCLSCTX {
    CLSCTX_INPROC_SERVER = 0x1,
    CLSCTX_INPROC_HANDLER = 0x2,
    CLSCTX_LOCAL_SERVER = 0x4,
    CLSCTX_REMOTE_SERVER = 0x10,
} CLSCTX;
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

struct IUnknown;
EXTERN_C HRESULT WINAPI CoInitializeEx(LPVOID reserved, DWORD coInit);
EXTERN_C void WINAPI CoUninitialize();
// The layer's classes are the imaging factories (wincodec.h); they are made in process only.
EXTERN_C HRESULT WINAPI CoCreateInstance(const GUID& clsid, IUnknown* outer, DWORD clsContext, const GUID& iid,
                                         LPVOID* object);
