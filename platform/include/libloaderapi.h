// Windows API subset: libloaderapi.
//
// A library "name.dll" is the shared object "libname.so". A bare name is looked for in the executable's
// folder, then in the system folder (GetSystemDirectoryW); a name with a folder is taken as it is. Nothing
// else is searched: the dynamic loader's own search (LD_LIBRARY_PATH, the cache, the default folders) is
// never used.
#pragma once

#include "windef.h"
#include "winerror.h"

typedef INT_PTR(WINAPI* FARPROC)();

#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008
#define LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR 0x00000100
#define LOAD_LIBRARY_SEARCH_APPLICATION_DIR 0x00000200
#define LOAD_LIBRARY_SEARCH_USER_DIRS 0x00000400
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#define LOAD_LIBRARY_SEARCH_DEFAULT_DIRS 0x00001000

// A null module names the running executable.
EXTERN_C DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);

// Each successful load adds a reference to the module, each FreeLibrary gives one back; the module is
// unloaded with its last reference. A library that is not found gives null with ERROR_MOD_NOT_FOUND.
EXTERN_C HMODULE WINAPI LoadLibraryW(LPCWSTR fileName);
// The file handle must be null. Of the flags, only the search-folder ones above are taken: the application
// and system folders as named, the others as both; any other flag gives ERROR_INVALID_PARAMETER.
EXTERN_C HMODULE WINAPI LoadLibraryExW(LPCWSTR fileName, HANDLE file, DWORD flags);
// Exported functions by name; an ordinal gives null with ERROR_PROC_NOT_FOUND.
EXTERN_C FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName);
EXTERN_C BOOL WINAPI FreeLibrary(HMODULE module);
