// Windows API subset: winreg. The only keys are the monitor device keys that SetupAPI opens.
#pragma once

#include "windef.h"
#include "winerror.h"

typedef LONG LSTATUS;
typedef DWORD ACCESS_MASK;
typedef ACCESS_MASK REGSAM;
typedef BYTE* LPBYTE;

#define KEY_QUERY_VALUE 0x0001
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_READ 0x20019

#define REG_NONE 0
#define REG_SZ 1
#define REG_BINARY 3
#define REG_DWORD 4

// Value v of the key: its name (size in characters, without the terminator) and its data (size in bytes).
// ERROR_MORE_DATA when either does not fit, ERROR_NO_MORE_ITEMS past the last value.
EXTERN_C LSTATUS WINAPI RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameLength,
                                      LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize);
EXTERN_C LSTATUS WINAPI RegCloseKey(HKEY key);
