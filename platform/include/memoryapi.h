// Named, page-file-backed file mappings and their views. A mapping lives in POSIX shared memory `/<name>`:
// created exclusively with mode 0600, zero-filled, and unlinked when its creator closes its handle.
#pragma once

#include "windef.h"
#include "winerror.h"

#define PAGE_READONLY 0x02
#define PAGE_READWRITE 0x04

#define MEM_COMMIT 0x00001000
#define MEM_PRIVATE 0x00020000
#define MEM_MAPPED 0x00040000

#define FILE_MAP_WRITE 0x0002
#define FILE_MAP_READ 0x0004
#define FILE_MAP_ALL_ACCESS 0x000F001F

// Only page-file-backed mappings (INVALID_HANDLE_VALUE) with a name are provided. A name that exists already
// is opened instead, with the last error ERROR_ALREADY_EXISTS.
EXTERN_C HANDLE WINAPI CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protect,
                                          DWORD maximumSizeHigh, DWORD maximumSizeLow, LPCSTR name);
EXTERN_C HANDLE WINAPI OpenFileMappingA(DWORD desiredAccess, BOOL inheritHandle, LPCSTR name);
// A size of 0 maps the whole object.
EXTERN_C LPVOID WINAPI MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD offsetHigh, DWORD offsetLow,
                                     SIZE_T bytes);
EXTERN_C BOOL WINAPI UnmapViewOfFile(LPCVOID address);

typedef struct _MEMORY_BASIC_INFORMATION {
    PVOID BaseAddress;
    PVOID AllocationBase;
    DWORD AllocationProtect;
    WORD PartitionId;
    SIZE_T RegionSize;
    DWORD State;
    DWORD Protect;
    DWORD Type;
} MEMORY_BASIC_INFORMATION, *PMEMORY_BASIC_INFORMATION;

// Only views of file mappings are described (any other address gives 0 with ERROR_INVALID_PARAMETER): the
// whole view as one region, MEM_MAPPED, or MEM_PRIVATE once the object behind it was cut short by another
// process and the view holds zero pages of its own (which cannot happen on Windows, where a section's size is
// fixed).
EXTERN_C SIZE_T WINAPI VirtualQuery(LPCVOID address, PMEMORY_BASIC_INFORMATION info, SIZE_T length);
