/*
 * Checks that a hook set with SetDebugOutputHook gets narrow text unchanged and wide text as
 * UTF-8, gets nothing for a null string, and stops getting text once the previous hook is put
 * back.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kest_platform/debug_output.h"
#include "windows.h"

namespace kest::test {
namespace {

TEST(DebugOutput, HookSeesNarrowAndWideTextAsUtf8) {
    std::vector<std::string> seen;
    auto previous =
        kest::platform::SetDebugOutputHook([&](const std::string& text) { seen.push_back(text); });
    OutputDebugStringA("shader failed\n");
    // 0xE9 needs two UTF-8 bytes, and 0xD83D 0xDE00 is a UTF-16 surrogate pair that must become
    // one four-byte sequence.
    const wchar_t wide[] = {L'h', 0xE9, 0xD83D, 0xDE00, L'\n', 0};
    OutputDebugStringW(wide);
    OutputDebugStringA(nullptr);
    kest::platform::SetDebugOutputHook(previous);
    OutputDebugStringA("after the hook is gone");
    EXPECT_EQ(seen, (std::vector<std::string>{"shader failed\n", "h\xC3\xA9\xF0\x9F\x98\x80\n"}));
}

} // namespace
} // namespace kest::test
