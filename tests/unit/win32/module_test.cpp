// Where LoadLibraryW looks for a library, and the references a loaded module keeps.
#include <gtest/gtest.h>

#include "scoped_setting.h"
#include "temp_folder.h"

#include <filesystem>
#include <cwchar>
#include <string>

#include "windows.h"

namespace {

using ProbeFunction = int (*)();

// Widens each byte into one wchar_t, which converts ASCII text correctly and nothing else.
std::wstring Wide(const std::string& ascii) {
    return std::wstring(ascii.begin(), ascii.end());
}

// Returns 0 when the export is missing, which never matches origin 1 or 2. The cast goes through a
// plain function-pointer type before reaching the probe's signature.
int OriginOf(HMODULE module) {
    const FARPROC address = GetProcAddress(module, "ProbeModuleOrigin");
    if (address == nullptr) {
        return 0;
    }
    return reinterpret_cast<ProbeFunction>(reinterpret_cast<void (*)()>(address))();
}

class ModuleTest : public testing::Test {
protected:
    // Each test points the system folder at the build's probe folder, which holds the other copy
    // of the probe library.
    ScopedSetting systemFolder{"KEST_SYSTEM_DIR", KEST_PROBE_SYSTEM_FOLDER};
};

TEST_F(ModuleTest, BareNamesAreLookedForBesideTheProgramThenInTheSystemFolder) {
    struct Case {
        const wchar_t* name;
        DWORD flags;
        int origin; // 1 the program's folder, 2 the system folder, 0 not found
    };
    // A name without an extension gets .dll appended. LOAD_LIBRARY_SEARCH_SYSTEM32 skips the
    // program's folder, so probe_module.dll then resolves to the system copy (origin 2).
    // LOAD_LIBRARY_SEARCH_APPLICATION_DIR alone cannot reach a library found only in the system
    // folder, and LOAD_LIBRARY_SEARCH_DEFAULT_DIRS covers both folders.
    const Case cases[] = {
        {L"probe_module.dll", 0, 1},
        {L"PROBE_MODULE.DLL", 0, 0}, // file names are case-sensitive here
        {L"probe_module", 0, 1},
        {L"probe_only_system.dll", 0, 2},
        {L"probe_module.dll", LOAD_LIBRARY_SEARCH_SYSTEM32, 2},
        {L"probe_only_system.dll", LOAD_LIBRARY_SEARCH_APPLICATION_DIR, 0},
        {L"probe_only_system.dll", LOAD_LIBRARY_SEARCH_DEFAULT_DIRS, 2},
        // Found by the dynamic loader's own search (already loaded, and in the default folders), never here.
        {L"X11.dll", 0, 0},
        {L"missing.dll", 0, 0},
    };
    for (const Case& c : cases) {
        // Reset so that an error left over from an earlier case cannot satisfy the
        // ERROR_MOD_NOT_FOUND check.
        SetLastError(0);
        HMODULE module = LoadLibraryExW(c.name, nullptr, c.flags);
        // The label narrows the wide name character by character for failure messages.
        const std::string label =
            std::to_string(c.flags) + " " + std::string(c.name, c.name + std::wcslen(c.name));
        if (c.origin == 0) {
            EXPECT_EQ(module, nullptr) << label;
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND)) << label;
            continue;
        }
        ASSERT_NE(module, nullptr) << label;
        EXPECT_EQ(OriginOf(module), c.origin) << label;
        // Each loaded module is freed before the next case, because a copy still loaded could be
        // handed back for a later load of the same name, as EachLoadHoldsAReference shows.
        EXPECT_TRUE(FreeLibrary(module));
    }
}

TEST_F(ModuleTest, PathsAreTakenAsTheyAre) {
    const std::wstring folder = Wide(KEST_PROBE_SYSTEM_FOLDER);
    // A full path, even one with a backslash separator, bypasses the search, so it loads the
    // system folder's copy.
    HMODULE module = LoadLibraryW((folder + L"\\probe_module.dll").c_str());
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(OriginOf(module), 2);
    EXPECT_TRUE(FreeLibrary(module));

    TempFolder temp;
    // The file is written under the lib…so name that not_a_library.dll is expected to map to. Its
    // text content is not a library, so loading fails with ERROR_BAD_EXE_FORMAT rather than
    // not-found.
    temp.Write("libnot_a_library.so", "text");
    EXPECT_EQ(LoadLibraryW(Wide((temp.Path() / "not_a_library.dll").string()).c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
    EXPECT_EQ(LoadLibraryW((folder + L"/absent.dll").c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST_F(ModuleTest, EachLoadHoldsAReference) {
    HMODULE first = LoadLibraryW(L"probe_module.dll");
    HMODULE second = LoadLibraryW(L"probe_module.dll");
    ASSERT_NE(first, nullptr);
    // Loading an already loaded library again returns the same handle and adds a reference.
    EXPECT_EQ(first, second);
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_EQ(OriginOf(second), 1) << "still loaded after one of two references went";
    EXPECT_TRUE(FreeLibrary(second));
    // The handle is stale now: refused, never handed to the loader.
    EXPECT_FALSE(FreeLibrary(second));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(GetProcAddress(second, "ProbeModuleOrigin"), nullptr);
    // A handle this layer never handed out gets no lookup either.
    EXPECT_EQ(GetProcAddress(reinterpret_cast<HMODULE>(0x1234), "ProbeModuleOrigin"), nullptr);
}

TEST_F(ModuleTest, MissingExportsAndBadArguments) {
    HMODULE module = LoadLibraryW(L"probe_module.dll");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(GetProcAddress(module, "NoSuchFunction"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    // A pointer value of 1 asks for an export by ordinal, and the probe exports none by ordinal.
    EXPECT_EQ(GetProcAddress(module, reinterpret_cast<LPCSTR>(1)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    EXPECT_TRUE(FreeLibrary(module));

    int unused = 0;
    // The reserved file-handle argument must be null, and a non-null one is refused.
    EXPECT_EQ(LoadLibraryExW(L"probe_module.dll", &unused, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(LoadLibraryExW(L"probe_module.dll", nullptr, 0x2 /* as a data file */), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // An empty name and a null name both fail to load anything.
    EXPECT_EQ(LoadLibraryW(L""), nullptr);
    EXPECT_EQ(LoadLibraryW(nullptr), nullptr);
}

} // namespace
