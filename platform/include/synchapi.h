// Windows API subset: synchapi.
#pragma once

#include "windef.h"
#include "winerror.h"

typedef void(CALLBACK* PTIMERAPCROUTINE)(LPVOID argument, DWORD timerLowValue, DWORD timerHighValue);

EXTERN_C DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds);
EXTERN_C void WINAPI Sleep(DWORD milliseconds);

// Events; names are ignored (every event is private to its creator).
EXTERN_C HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                                    LPCWSTR name);
EXTERN_C BOOL WINAPI SetEvent(HANDLE event);
EXTERN_C BOOL WINAPI ResetEvent(HANDLE event);

// Waitable timers; names are ignored and completion routines are not supported.
EXTERN_C HANDLE WINAPI CreateWaitableTimerW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, LPCWSTR name);
EXTERN_C BOOL WINAPI SetWaitableTimer(HANDLE timer, const LARGE_INTEGER* dueTime, LONG period,
                                      PTIMERAPCROUTINE completionRoutine, LPVOID completionArgument,
                                      BOOL resume);
EXTERN_C BOOL WINAPI CancelWaitableTimer(HANDLE timer);

// A recursive lock. The record only points to the lock, which InitializeCriticalSection makes and
// DeleteCriticalSection frees; a section must be initialised before any other use.
typedef struct _CRITICAL_SECTION {
    void* lock;
} CRITICAL_SECTION, *LPCRITICAL_SECTION;

EXTERN_C void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION section);
EXTERN_C void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION section);
EXTERN_C void WINAPI EnterCriticalSection(LPCRITICAL_SECTION section);
EXTERN_C void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION section);
