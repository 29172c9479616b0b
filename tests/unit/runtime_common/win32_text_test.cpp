// The Windows calls behind the conversions and paths, where the system relies on their documented behaviour.
#include <climits>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

namespace {

// With length -1 the input is read through its terminator, so "ab" counts three units and the zero
// lands in buffer[2]. Filling the buffer with 1 first makes that written zero visible.
TEST(MultiByteToWideChar, MinusOneLengthCountsAndWritesTheTerminator) {
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab", -1, nullptr, 0), 3);
    WCHAR buffer[3] = {1, 1, 1};
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab", -1, buffer, 3), 3);
    EXPECT_EQ(buffer[0], L'a');
    EXPECT_EQ(buffer[1], L'b');
    EXPECT_EQ(buffer[2], 0);
}

// Every case must return 0 and leave exactly the listed error. PairDoesNotFitOneUnit fails because
// a four-byte sequence needs two UTF-16 units. EmptyInput shows that a length of 0 is refused
// rather than treated as success.
TEST(MultiByteToWideChar, FailsWithTheDocumentedErrors) {
    WCHAR buffer[2];
    struct Case {
        const char* name;
        UINT codePage;
        DWORD flags;
        const char* text;
        int length;
        WCHAR* output;
        int outputLength;
        DWORD error;
    } cases[] = {
        {"BufferTooSmall", CP_UTF8, 0, "abc", 3, buffer, 2, ERROR_INSUFFICIENT_BUFFER},
        {"PairDoesNotFitOneUnit", CP_UTF8, 0, "\xF0\x9F\x98\x80", 4, buffer, 1, ERROR_INSUFFICIENT_BUFFER},
        {"StrictRefusesMalformed", CP_UTF8, MB_ERR_INVALID_CHARS, "\xFF", 1, nullptr, 0,
         ERROR_NO_UNICODE_TRANSLATION},
        {"EmptyInput", CP_UTF8, 0, "", 0, nullptr, 0, ERROR_INVALID_PARAMETER},
        {"NullInput", CP_UTF8, 0, nullptr, 1, nullptr, 0, ERROR_INVALID_PARAMETER},
        {"NullOutputWithLength", CP_UTF8, 0, "a", 1, nullptr, 2, ERROR_INVALID_PARAMETER},
        {"OtherCodePage", 1252, 0, "a", 1, nullptr, 0, ERROR_INVALID_PARAMETER},
        {"UnknownFlag", CP_UTF8, 0x1, "a", 1, nullptr, 0, ERROR_INVALID_FLAGS},
    };
    for (const Case& c : cases) {
        // Clearing the error first keeps a stale value from an earlier case from matching by
        // chance.
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(MultiByteToWideChar(c.codePage, c.flags, c.text, c.length, c.output, c.outputLength), 0)
            << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
}

// With CP_UTF8, any default character or used-default pointer is refused. The two units of text
// need three bytes, so a buffer of 2 is too small.
TEST(WideCharToMultiByte, FailsWithTheDocumentedErrors) {
    const WCHAR text[] = {L'a', wchar_t(0xE9), 0};
    const WCHAR loneSurrogate[] = {wchar_t(0xD800)};
    char buffer[2];
    BOOL usedDefault = FALSE;
    struct Case {
        const char* name;
        DWORD flags;
        const WCHAR* input;
        int length;
        char* output;
        int outputLength;
        const char* defaultChar;
        BOOL* usedDefaultChar;
        DWORD error;
    } cases[] = {
        {"BufferTooSmall", 0, text, 2, buffer, 2, nullptr, nullptr, ERROR_INSUFFICIENT_BUFFER},
        {"StrictRefusesLoneSurrogate", WC_ERR_INVALID_CHARS, loneSurrogate, 1, nullptr, 0, nullptr, nullptr,
         ERROR_NO_UNICODE_TRANSLATION},
        {"DefaultCharacterWithUtf8", 0, text, 2, nullptr, 0, "?", nullptr, ERROR_INVALID_PARAMETER},
        {"UsedDefaultWithUtf8", 0, text, 2, nullptr, 0, nullptr, &usedDefault, ERROR_INVALID_PARAMETER},
        {"EmptyInput", 0, text, 0, nullptr, 0, nullptr, nullptr, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(WideCharToMultiByte(CP_UTF8, c.flags, c.input, c.length, c.output, c.outputLength,
                                      c.defaultChar, c.usedDefaultChar),
                  0)
            << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
    // -1 counts the terminator: a, the two bytes of e-acute, and the zero.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr), 4);
}

// Each byte becomes one unit, which matches the system's converted path only when the path is
// ASCII.
std::wstring Widen(const std::string& ascii) {
    return std::wstring(ascii.begin(), ascii.end());
}

// readlink writes no terminator, so its length is used. A failure gives an empty string, which the
// test then asserts against.
std::string ExecutablePath() {
    char buffer[4096];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
    return std::string(buffer, length > 0 ? size_t(length) : 0);
}

// The buffer is one unit longer than the path and filled with x, so a matching count and a
// trailing zero prove an exact fit. With 5 units, the call returns 5 and reports an insufficient
// buffer, holding the first 4 characters and a terminator. A handle that names no module gives 0
// and ERROR_MOD_NOT_FOUND.
TEST(GetModuleFileNameW, GivesTheExecutableOrCutsItToTheBuffer) {
    const std::wstring expected = Widen(ExecutablePath());
    ASSERT_FALSE(expected.empty());

    std::wstring buffer(expected.size() + 1, L'x');
    EXPECT_EQ(GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size())), expected.size());
    EXPECT_EQ(buffer, expected + wchar_t(0));

    WCHAR cut[5];
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GetModuleFileNameW(nullptr, cut, 5), 5u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(std::wstring(cut), expected.substr(0, 4));

    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GetModuleFileNameW(reinterpret_cast<HMODULE>(0x1000), cut, 5), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
}

// path starts nonzero so that the test shows the call writes null on failure. CoTaskMemFree
// accepts null.
TEST(SHGetKnownFolderPath, RefusesAFolderItDoesNotKnow) {
    const KNOWNFOLDERID unknown = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    PWSTR path = reinterpret_cast<PWSTR>(0x1);
    EXPECT_EQ(SHGetKnownFolderPath(unknown, KF_FLAG_DEFAULT, nullptr, &path), E_INVALIDARG);
    EXPECT_EQ(path, nullptr);
    CoTaskMemFree(path);
}

} // namespace
