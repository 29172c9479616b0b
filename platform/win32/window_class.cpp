/*
 * Keeps a process-wide registry of window classes behind the Win32 class calls, along with two
 * small handle lookups. RegisterClassExW checks the description and rejects a name already
 * present, comparing ASCII letters without case. It then gives the class the next atom counting up
 * from 0xC000. UnregisterClassW removes a class unless ClassHasWindows reports windows still using
 * it. FindClass resolves a name or an integer atom to a shared entry, and every use of the vector
 * here happens under UserMutex().
 */
#include <dlfcn.h>

#include <algorithm>

#include "errhandlingapi.h"
#include "user_state.h"
#include "winbase.h"

namespace kest::platform::win32 {

namespace {

std::vector<std::shared_ptr<WindowClass>>& Classes() {
    // Allocated once and never deleted, so the vector is still alive for any lookup made while
    // static objects are being destroyed at exit.
    static auto* classes = new std::vector<std::shared_ptr<WindowClass>>;
    return *classes;
}

bool IsAtom(LPCWSTR name) {
    // By the Win32 convention, a pointer value no larger than 0xFFFF carries an integer atom
    // rather than a string, and it must never be dereferenced.
    return reinterpret_cast<uintptr_t>(name) <= 0xFFFF;
}

WCHAR Fold(WCHAR c) {
    // Only A to Z are folded, so non-ASCII letters in different case count as different names.
    return (c >= L'A' && c <= L'Z') ? static_cast<WCHAR>(c - L'A' + L'a') : c;
}

bool SameName(const std::wstring& a, LPCWSTR b) {
    size_t i = 0;
    for (; i < a.size(); ++i) {
        // Reaching b's terminator first stops the walk without reading past it; a is "Foo" and b
        // is "FOOBAR" leaves the loop with b[3] equal to 'B', so the result is false.
        if (b[i] == 0 || Fold(a[i]) != Fold(b[i])) {
            return false;
        }
    }
    return b[i] == 0;
}

// Callers hold UserMutex().
std::vector<std::shared_ptr<WindowClass>>::iterator Find(LPCWSTR name) {
    auto& classes = Classes();
    return std::find_if(classes.begin(), classes.end(), [name](const std::shared_ptr<WindowClass>& c) {
        return IsAtom(name) ? c->atom == static_cast<ATOM>(reinterpret_cast<uintptr_t>(name))
                            : SameName(c->name, name);
    });
}

} // namespace

std::shared_ptr<WindowClass> FindClass(LPCWSTR name) {
    if (name == nullptr) {
        return nullptr;
    }
    std::lock_guard lock(UserMutex());
    auto it = Find(name);
    // The caller gets its own shared pointer, so the entry stays valid even if the class is
    // unregistered afterwards.
    return it == Classes().end() ? nullptr : *it;
}

} // namespace kest::platform::win32

using namespace kest::platform::win32;

ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* windowClass) {
    // Names passed as atoms are refused, so every registered class has a string name that Find can
    // compare.
    if (windowClass == nullptr || windowClass->cbSize != sizeof(WNDCLASSEXW) ||
        windowClass->lpszClassName == nullptr || IsAtom(windowClass->lpszClassName) ||
        windowClass->lpszClassName[0] == 0 || windowClass->lpfnWndProc == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Atoms are never reused after unregistration: 0xC000 through 0xFFFE gives 16383 registrations
    // in all before every later call fails.
    static ATOM nextAtom = 0xC000; // the range of registered (string) atoms
    std::lock_guard lock(UserMutex());
    if (Find(windowClass->lpszClassName) != Classes().end()) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    if (nextAtom == 0xFFFF) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    auto entry = std::make_shared<WindowClass>();
    entry->name = windowClass->lpszClassName;
    entry->atom = nextAtom++;
    entry->desc = *windowClass;
    // The copy's name pointer is turned to the entry's own string so it does not point into the
    // caller's memory; the caller's menu name pointer is not kept.
    entry->desc.lpszClassName = entry->name.c_str();
    entry->desc.lpszMenuName = nullptr;
    Classes().push_back(entry);
    return entry->atom;
}

BOOL WINAPI UnregisterClassW(LPCWSTR className, HINSTANCE) {
    auto windowClass = FindClass(className);
    if (!windowClass) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    std::lock_guard lock(UserMutex());
    if (ClassHasWindows(windowClass.get())) {
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
    }
    auto& classes = Classes();
    // Removal is by pointer identity, so only the entry found above is erased.
    classes.erase(std::remove(classes.begin(), classes.end(), windowClass), classes.end());
    return TRUE;
}

HCURSOR WINAPI LoadCursorW(HINSTANCE instance, LPCWSTR cursorName) {
    // The system cursors exist only as names: X11 shows its own pointer over the window.
    constexpr uintptr_t kFirstSystemCursor = 32512;
    constexpr uintptr_t kLastSystemCursor = 32651;
    const auto id = reinterpret_cast<uintptr_t>(cursorName);
    // A non-null instance would ask for the program's own cursor resources, which are never found
    // here.
    if (instance != nullptr || id < kFirstSystemCursor || id > kLastSystemCursor) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    // Each id gets a distinct non-null handle: 32512 (0x7F00) shifted left four bits is 0x7F000,
    // plus 0x20000 gives 0x9F000.
    return reinterpret_cast<HCURSOR>(0x20000 + (id << 4));
}

HMODULE WINAPI GetModuleHandleW(LPCWSTR moduleName) {
    if (moduleName != nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // The handle of the main program, which stays loaded for the life of the process.
    static void* const executable = dlopen(nullptr, RTLD_LAZY);
    return static_cast<HMODULE>(executable);
}
