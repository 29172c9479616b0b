// Windows API subset: PROPVARIANT, the tagged value that metadata readers hand out.
#pragma once

#include <cstring>

#include "windef.h"
#include "winerror.h"

typedef unsigned short VARTYPE;
typedef unsigned char UCHAR;
typedef short SHORT;

enum VARENUM {
    VT_EMPTY = 0,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_LPSTR = 30,
    VT_LPWSTR = 31,
};

typedef struct tagPROPVARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        CHAR cVal;
        UCHAR bVal;
        SHORT iVal;
        USHORT uiVal;
        LONG lVal;
        ULONG ulVal;
        LPSTR pszVal;
        LPWSTR pwszVal;
        ULONGLONG uhVal;
    };
} PROPVARIANT;
typedef PROPVARIANT* LPPROPVARIANT;
typedef const PROPVARIANT* REFPROPVARIANT;

inline void PropVariantInit(PROPVARIANT* value) {
    std::memset(value, 0, sizeof(PROPVARIANT));
}
// Frees what the value owns (its strings) and leaves it VT_EMPTY.
EXTERN_C HRESULT WINAPI PropVariantClear(PROPVARIANT* value);
