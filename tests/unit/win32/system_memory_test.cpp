// The system folder, local memory blocks and critical sections.
#include <gtest/gtest.h>

#include "scoped_setting.h"

#include <string>
#include <thread>
#include <vector>

#include "windows.h"

namespace {

// The test asks for the size with a null buffer, then fills a buffer one unit too short, then
// fills one of exactly that size. The size query counts the terminator, but a successful fill
// returns the length without it. For "/opt/kest/system" (16 characters) the query gives 17. A
// 16-unit buffer also gets 17 and is left untouched, while a 17-unit buffer gets 16.
TEST(SystemDirectory, SizeQueryThenFill) {
    struct Case {
        const char* variable; // null: unset
        std::wstring expected;
    };
    const Case cases[] = {
        {"/opt/kest/system", L"/opt/kest/system"},
        {"/opt/kest/system/", L"/opt/kest/system/"},
        {"", L""}, // empty counts as unset: "system" beside the program, checked below
        {nullptr, L""},
    };
    for (const Case& c : cases) {
        ScopedSetting variable("KEST_SYSTEM_DIR", c.variable);
        const UINT needed = GetSystemDirectoryW(nullptr, 0);
        ASSERT_GT(needed, 1u);
        // Pre-filling with '#' is what lets the next check tell that the too-short call wrote
        // nothing at all, not even a terminator.
        std::vector<WCHAR> buffer(needed, L'#');
        // One unit short of the terminator: nothing written, the size still asked for.
        EXPECT_EQ(GetSystemDirectoryW(buffer.data(), needed - 1), needed);
        EXPECT_EQ(buffer[0], L'#');
        ASSERT_EQ(GetSystemDirectoryW(buffer.data(), needed), needed - 1);
        const std::wstring folder(buffer.data());
        // An empty expected value stands for the default folder, whose full path depends on where
        // the program lives. Only its shape is checked: absolute, and ending in "/system".
        if (!c.expected.empty()) {
            EXPECT_EQ(folder, c.expected);
        } else {
            // The failure message narrows each UTF-16 unit to a char, which is enough to show an
            // ASCII path.
            EXPECT_TRUE(folder.ends_with(L"/system")) << std::string(folder.begin(), folder.end());
            EXPECT_EQ(folder[0], L'/');
        }
    }
}

// The byte 0xFF never occurs in UTF-8, so the folder has no UTF-16 form and even the size query
// fails.
TEST(SystemDirectory, FolderThatIsNotUtf8Fails) {
    ScopedSetting variable("KEST_SYSTEM_DIR", "/opt/\xff");
    EXPECT_EQ(GetSystemDirectoryW(nullptr, 0), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
}

// LPTR asks for a fixed, zero-filled block. LocalFree returns null when it succeeds and also
// accepts null. A zero-byte fixed block still gets a non-null handle, and the layer refuses
// movable blocks outright.
TEST(LocalMemory, ZeroFilledBlocksAndFree) {
    auto* block = static_cast<unsigned char*>(LocalAlloc(LPTR, 64));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(block[i], 0) << i;
    }
    EXPECT_EQ(LocalFree(block), nullptr);
    EXPECT_EQ(LocalFree(nullptr), nullptr);
    HLOCAL empty = LocalAlloc(LMEM_FIXED, 0);
    EXPECT_NE(empty, nullptr);
    LocalFree(empty);
    EXPECT_EQ(LocalAlloc(0x2 /* movable */, 8), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// Four threads each take the section twice and release it twice, 10000 times each. The nested
// enter must not block its owner, and the total reaches 4 × 10000 = 40000 only if no two
// increments overlap.
TEST(CriticalSection, ExcludesOtherThreadsAndLetsItsOwnerIn) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                EnterCriticalSection(&section);
                EnterCriticalSection(&section); // the owner may enter again
                ++counter;
                LeaveCriticalSection(&section);
                LeaveCriticalSection(&section);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(counter, 40000);
    // The section is deleted only after every thread has joined, so no thread still holds or waits
    // on it.
    DeleteCriticalSection(&section);
}

} // namespace
