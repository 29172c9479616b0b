// Libraries: "name.dll" is "libname.so", looked for only where Windows would look for an application's
// library (the executable's folder, then the system folder), never through the dynamic loader's own search.
// Every path handed to dlopen holds a '/', which is what keeps dlopen from searching.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <strings.h>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "errhandlingapi.h"
#include "executable_path.h"
#include "file_path.h"
#include "libloaderapi.h"
#include "sysinfoapi.h"
#include "winbase.h"

namespace {

// The references this process took through LoadLibrary, per module. dlopen counts them too; the table is
// what lets a stale or forged HMODULE be refused instead of reaching dlsym or dlclose.
struct ModuleTable {
    std::mutex mutex;
    std::unordered_map<void*, size_t> references;
};

ModuleTable& Modules() {
    static ModuleTable* table = new ModuleTable; // outlives static destructors that may free a library
    return *table;
}

constexpr DWORD kSearchFlags = LOAD_WITH_ALTERED_SEARCH_PATH | LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR |
                               LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_USER_DIRS |
                               LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;

bool EndsWithDll(const std::string& name) {
    if (name.size() < 4) {
        return false;
    }
    const char* tail = name.c_str() + name.size() - 4;
    return strcasecmp(tail, ".dll") == 0;
}

// "name.dll", "name" and "name." give "libname.so"; a name with another extension is taken as it is.
std::string SharedObjectName(const std::string& fileName) {
    std::string stem = fileName;
    if (EndsWithDll(stem)) {
        stem.resize(stem.size() - 4);
    } else if (!stem.empty() && stem.back() == '.') {
        stem.pop_back();
    } else if (stem.find('.') != std::string::npos) {
        return stem;
    }
    return "lib" + stem + ".so";
}

std::string SystemFolder() {
    const UINT needed = GetSystemDirectoryW(nullptr, 0);
    if (needed == 0) {
        return {};
    }
    std::vector<WCHAR> wide(needed);
    if (GetSystemDirectoryW(wide.data(), needed) + 1 != needed) {
        return {};
    }
    return kest::platform::NativePathFromWide(wide.data()).value_or(std::string());
}

// The places a name is looked for, in order.
std::vector<std::string> Candidates(const std::string& path, DWORD flags) {
    const size_t slash = path.find_last_of('/');
    if (slash != std::string::npos) {
        const std::string folder = path.substr(0, slash + 1);
        const std::string joined = folder + SharedObjectName(path.substr(slash + 1));
        // A relative folder is the current one's: "./" keeps dlopen from searching.
        return {joined.front() == '/' || joined.starts_with("./") || joined.starts_with("../")
                    ? joined
                    : "./" + joined};
    }
    const std::string name = SharedObjectName(path);
    const bool onlyNamed =
        (flags & (LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32)) != 0 &&
        (flags & LOAD_LIBRARY_SEARCH_DEFAULT_DIRS) == 0;
    std::vector<std::string> candidates;
    if (!onlyNamed || (flags & LOAD_LIBRARY_SEARCH_APPLICATION_DIR) != 0) {
        if (const std::string folder = kest::platform::ExecutableFolder(); !folder.empty()) {
            candidates.push_back(folder + "/" + name);
        }
    }
    if (!onlyNamed || (flags & LOAD_LIBRARY_SEARCH_SYSTEM32) != 0) {
        if (std::string folder = SystemFolder(); !folder.empty()) {
            if (folder.back() != '/') {
                folder += '/';
            }
            candidates.push_back(folder.front() == '/' ? folder + name : "./" + folder + name);
        }
    }
    return candidates;
}

bool IsElfFile(const std::string& path) {
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return false;
    }
    char magic[4] = {};
    const bool elf = read(file, magic, sizeof magic) == sizeof magic && std::memcmp(magic, "\177ELF", 4) == 0;
    close(file);
    return elf;
}

} // namespace

HMODULE WINAPI LoadLibraryExW(LPCWSTR fileName, HANDLE file, DWORD flags) {
    if (file != nullptr || (flags & ~kSearchFlags) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::optional<std::string> path = kest::platform::NativePathFromWide(fileName);
    if (!path || path->empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    for (const std::string& candidate : Candidates(*path, flags)) {
        if (access(candidate.c_str(), F_OK) != 0) {
            continue;
        }
        // A file that is there but does not load: not a shared object, or one whose own libraries are
        // missing.
        void* module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            SetLastError(IsElfFile(candidate) ? ERROR_MOD_NOT_FOUND : ERROR_BAD_EXE_FORMAT);
            return nullptr;
        }
        ModuleTable& table = Modules();
        std::lock_guard lock(table.mutex);
        ++table.references[module];
        return static_cast<HMODULE>(module);
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

HMODULE WINAPI LoadLibraryW(LPCWSTR fileName) {
    return LoadLibraryExW(fileName, nullptr, 0);
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName) {
    void* handle = module;
    {
        ModuleTable& table = Modules();
        std::lock_guard lock(table.mutex);
        if (handle != GetModuleHandleW(nullptr) && !table.references.contains(handle)) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
    }
    // Names below 0x10000 are ordinals, which shared objects do not have.
    if (reinterpret_cast<uintptr_t>(procName) < 0x10000) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    void* address = dlsym(handle, procName);
    if (address == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(address);
}

BOOL WINAPI FreeLibrary(HMODULE module) {
    ModuleTable& table = Modules();
    {
        std::lock_guard lock(table.mutex);
        auto it = table.references.find(module);
        if (it == table.references.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        if (--it->second == 0) {
            table.references.erase(it);
        }
    }
    dlclose(module);
    return TRUE;
}
