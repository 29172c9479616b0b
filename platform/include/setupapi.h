// Windows API subset: SetupAPI, for the monitor device class only: one present device per connected output,
// whose device key holds the output's EDID.
#pragma once

#include "windows.h"

// Opaque handle to a device list: SetupDiGetClassDevsExW makes it, SetupDiEnumDeviceInfo and
// SetupDiOpenDevRegKey read from it, and SetupDiDestroyDeviceInfoList gives it back, which must
// come after the last of those reads.
typedef PVOID HDEVINFO;
typedef DWORD* PDWORD;

// Bit flags, combined with |, for the `flags` argument of SetupDiGetClassDevsExW.
#define DIGCF_DEFAULT 0x00000001
#define DIGCF_PRESENT 0x00000002
#define DIGCF_ALLCLASSES 0x00000004
#define DIGCF_PROFILE 0x00000008

#define DICS_FLAG_GLOBAL 0x00000001
#define DICS_FLAG_CONFIGSPECIFIC 0x00000002

#define DIREG_DEV 0x00000001
#define DIREG_DRV 0x00000002

// Filled for one device by SetupDiEnumDeviceInfo; as with Windows, the caller sets cbSize to
// sizeof(SP_DEVINFO_DATA) before the call.
typedef struct _SP_DEVINFO_DATA {
    DWORD cbSize;
    GUID ClassGuid;
    DWORD DevInst;
    ULONG_PTR Reserved;
} SP_DEVINFO_DATA, *PSP_DEVINFO_DATA;

EXTERN_C HDEVINFO WINAPI SetupDiGetClassDevsExW(const GUID* classGuid, PCWSTR enumerator, HWND parent,
                                                DWORD flags, HDEVINFO deviceInfoSet, PCWSTR machineName,
                                                PVOID reserved);
// Walks the list by index from 0 upward; a FALSE return ends the walk.
EXTERN_C BOOL WINAPI SetupDiEnumDeviceInfo(HDEVINFO deviceInfoSet, DWORD memberIndex,
                                           PSP_DEVINFO_DATA deviceInfoData);
EXTERN_C BOOL WINAPI SetupDiGetDeviceInstanceIdW(HDEVINFO deviceInfoSet, PSP_DEVINFO_DATA deviceInfoData,
                                                 PWSTR deviceInstanceId, DWORD deviceInstanceIdSize,
                                                 PDWORD requiredSize);
// With DIREG_DEV this opens the device key; the returned HKEY is the caller's to close.
EXTERN_C HKEY WINAPI SetupDiOpenDevRegKey(HDEVINFO deviceInfoSet, PSP_DEVINFO_DATA deviceInfoData, DWORD scope,
                                          DWORD hwProfile, DWORD keyType, REGSAM samDesired);
EXTERN_C BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO deviceInfoSet);
