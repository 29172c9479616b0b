// Windows API subset: stringapiset. Only the UTF-8 code page is provided.
#pragma once

#include "windef.h"
#include "winerror.h"

#define CP_UTF8 65001

// Bits for the `flags` argument: the MB_ one for MultiByteToWideChar, the WC_ one for
// WideCharToMultiByte.
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_ERR_INVALID_CHARS 0x00000080

// Lengths count units of each side's type: bytes for the multi-byte text, WCHARs for the wide
// text.
EXTERN_C int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByteText, int multiByteLength,
                                        LPWSTR wideText, int wideLength);
EXTERN_C int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wideText, int wideLength,
                                        LPSTR multiByteText, int multiByteLength, LPCSTR defaultChar,
                                        LPBOOL usedDefaultChar);
