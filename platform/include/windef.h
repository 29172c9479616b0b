// Basic Windows types, sized as on 64-bit Windows. wchar_t is 32 bits here; a WCHAR string holds one UTF-16
// code unit per element.
#pragma once

#include <cstddef>
#include <cstdint>

#define WINAPI
#define APIENTRY
#define CALLBACK
#define STDMETHODCALLTYPE
// STDAPI declares a C-linkage function that returns HRESULT. WINAPI, CALLBACK and the other
// convention macros above expand to nothing, so no calling convention is named.
#define STDAPI extern "C" HRESULT
#define EXTERN_C extern "C"

#ifndef FALSE
#define FALSE 0
#endif
#ifndef TRUE
#define TRUE 1
#endif

#define MAX_PATH 260

// BOOL is a 32-bit integer, while BOOLEAN is a single byte. They are not interchangeable in
// structures or through pointers.
typedef int32_t BOOL;
typedef uint8_t BYTE;
typedef uint8_t BOOLEAN;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef int32_t INT;
// LONG is fixed at 32 bits, whereas `long` is 64 bits on 64-bit Linux. This keeps RECT at four
// 32-bit fields, which the static_assert at the end checks.
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef uint64_t UINT64;
typedef uint32_t UINT32;
typedef uint16_t UINT16;
typedef uint8_t UINT8;
typedef int64_t INT64;
typedef int32_t INT32;
typedef float FLOAT;
typedef char CHAR;
// sizeof(WCHAR) is 4 here, so a WCHAR buffer takes four bytes per element rather than two.
typedef wchar_t WCHAR;
typedef unsigned short USHORT;
typedef size_t SIZE_T;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef ULONG_PTR DWORD_PTR;
typedef int32_t HRESULT;
typedef DWORD* LPDWORD;
typedef BOOL* LPBOOL;

typedef void VOID;
typedef void* PVOID;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef WCHAR* LPWSTR;
typedef WCHAR* PWSTR;
typedef const WCHAR* LPCWSTR;
typedef const WCHAR* PCWSTR;

typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef WORD ATOM;

typedef void* HANDLE;
typedef HANDLE* PHANDLE;

// Each handle kind gets its own pointer-to-struct type. Passing an HWND where an HDC is expected
// therefore fails to compile, yet every handle is still one pointer wide.
#define DECLARE_HANDLE(name)                                                                                     \
    struct name##__ {                                                                                            \
        int unused;                                                                                              \
    };                                                                                                           \
    typedef struct name##__* name

DECLARE_HANDLE(HWND);
DECLARE_HANDLE(HINSTANCE);
DECLARE_HANDLE(HICON);
DECLARE_HANDLE(HBRUSH);
DECLARE_HANDLE(HMENU);
DECLARE_HANDLE(HDC);
DECLARE_HANDLE(HMONITOR);
DECLARE_HANDLE(HKEY);
// HMODULE is the same type as HINSTANCE, and HCURSOR is the same type as HICON, so each pair
// converts freely.
typedef HINSTANCE HMODULE;
typedef HICON HCURSOR;
typedef DWORD COLORREF;

// All bits are set (-1), so this value differs from a null handle. Code that checks for failure
// must compare against the right one.
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)

typedef struct tagRECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
} RECT, *PRECT, *LPRECT;
typedef const RECT* LPCRECT;

typedef struct tagPOINT {
    LONG x;
    LONG y;
} POINT, *PPOINT, *LPPOINT;

typedef struct tagSIZE {
    LONG cx;
    LONG cy;
} SIZE, *PSIZE;

typedef union _LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
} LARGE_INTEGER, *PLARGE_INTEGER;

typedef union _ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    ULONGLONG QuadPart;
} ULARGE_INTEGER, *PULARGE_INTEGER;

typedef struct _SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

// The value is widened to DWORD_PTR and masked. 0x12345678 gives LOWORD 0x5678 and HIWORD 0x1234.
// HIWORD ignores bits above 31.
#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))
#define LOBYTE(w) ((BYTE)(((DWORD_PTR)(w)) & 0xff))
// The first argument fills the low word and the second the high word, each masked to 16 bits.
// MAKELONG(0x5678, 0x1234) is 0x12345678.
#define MAKELONG(a, b) ((LONG)(((WORD)(((DWORD_PTR)(a)) & 0xffff)) | ((DWORD)((WORD)(((DWORD_PTR)(b)) & 0xffff))) << 16))
// Red goes in the low byte, green in bits 8-15 and blue in bits 16-23. RGB(1, 2, 3) is 0x030201,
// and GetRValue, GetGValue and GetBValue take the bytes back out.
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(rgb) (LOBYTE(rgb))
#define GetGValue(rgb) (LOBYTE(((WORD)(rgb)) >> 8))
#define GetBValue(rgb) (LOBYTE((rgb) >> 16))

static_assert(sizeof(RECT) == 16, "RECT is four 32-bit LONGs");
static_assert(sizeof(HRESULT) == 4, "HRESULT is 32 bits");
