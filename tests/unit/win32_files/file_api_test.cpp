// The layer's file calls: reading, sizes, attributes, errors as Windows reports them, and the current folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <direct.h>
#include <windows.h>

#include "temp_folder.h"
#include "wide_text.h"

namespace {

// Each test gets its own TempFolder. dir_ can read folder_.Path() because members are built in
// declaration order and folder_ comes first. Open requests reading with OPEN_EXISTING, so it never
// creates a file.
class FileApiTest : public testing::Test {
protected:
    static HANDLE Open(const std::wstring& name) {
        return CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }

    const TempFolder folder_;
    const std::filesystem::path dir_ = folder_.Path();
};

TEST_F(FileApiTest, ReadsAFileAndItsSize) {
    const auto path = folder_.Write("data.bin", std::string("0123456789", 10));
    HANDLE file = Open(Wide(path));
    ASSERT_NE(file, INVALID_HANDLE_VALUE);

    FILE_STANDARD_INFO info{};
    // FileStandardInfo and GetFileSizeEx must both report the 10 bytes written.
    ASSERT_TRUE(GetFileInformationByHandleEx(file, FileStandardInfo, &info, sizeof info));
    EXPECT_EQ(info.EndOfFile.QuadPart, 10);
    EXPECT_FALSE(info.Directory);
    LARGE_INTEGER size{};
    ASSERT_TRUE(GetFileSizeEx(file, &size));
    EXPECT_EQ(size.QuadPart, 10);

    char buffer[16] = {};
    DWORD read = 0;
    // A read that fits returns exactly the requested count and advances the position for the next
    // read.
    ASSERT_TRUE(ReadFile(file, buffer, 4, &read, nullptr));
    EXPECT_EQ(read, 4u);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    // Asking past the end gives what is left, then nothing: success both times, as at the end of a file.
    ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &read, nullptr));
    EXPECT_EQ(read, 6u);
    EXPECT_EQ(std::string(buffer, 6), "456789");
    ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &read, nullptr));
    EXPECT_EQ(read, 0u);

    // Once closed, the handle is dead: reads fail with ERROR_INVALID_HANDLE, and a second close
    // also fails.
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_FALSE(ReadFile(file, buffer, 1, &read, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(CloseHandle(file));
}

TEST_F(FileApiTest, PathsTakeBackslashesAndUtf16) {
    std::filesystem::create_directory(dir_ / "sub");
    folder_.Write("sub/plain.txt", "x");
    std::wstring name = Wide(dir_ / "sub" / "plain.txt");
    // Backslash separators must be accepted and mapped to the host's slashes.
    std::replace(name.begin(), name.end(), L'/', L'\\');
    HANDLE file = Open(name);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);

    // "é" and U+1F600 (a surrogate pair in UTF-16) name the file written in UTF-8.
    folder_.Write("caf\xC3\xA9-\xF0\x9F\x98\x80.txt", "y");
    // The name is built unit by unit so that the pair is exactly 0xD83D, 0xDE00, the UTF-16 form
    // of U+1F600 named above.
    std::wstring unicode = Wide(dir_) + L"/caf";
    unicode += wchar_t(0xE9);
    unicode += L'-';
    unicode += wchar_t(0xD83D);
    unicode += wchar_t(0xDE00);
    unicode += L".txt";
    file = Open(unicode);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    // A plain regular file carries no other attribute bits, so it reports FILE_ATTRIBUTE_NORMAL.
    EXPECT_EQ(GetFileAttributesW(unicode.c_str()), DWORD(FILE_ATTRIBUTE_NORMAL));

    // An unpaired surrogate cannot name a file here.
    std::wstring broken = Wide(dir_) + L"/x";
    broken += wchar_t(0xD83D);
    EXPECT_EQ(Open(broken), INVALID_HANDLE_VALUE);
    // The lone surrogate has no UTF-8 form, and the failure is reported as a missing file.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

TEST_F(FileApiTest, OpenErrorsAreWindowsErrors) {
    struct Case {
        std::wstring name;
        DWORD error;
    };
    // A FIFO with no writer and a device node: refused at once, never waited on.
    ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    // A missing last component gives ERROR_FILE_NOT_FOUND, while a missing parent or an empty name
    // gives ERROR_PATH_NOT_FOUND.
    const Case cases[] = {
        {Wide(dir_ / "fifo"), ERROR_ACCESS_DENIED},
        {L"/dev/zero", ERROR_ACCESS_DENIED},
        {Wide(dir_ / "missing.txt"), ERROR_FILE_NOT_FOUND},
        {Wide(dir_ / "missing" / "file.txt"), ERROR_PATH_NOT_FOUND},
        {L"", ERROR_PATH_NOT_FOUND},
        {Wide(dir_), ERROR_ACCESS_DENIED}, // folders open only with backup semantics
    };
    for (const Case& c : cases) {
        // Clearing the error before each open shows that every failure sets its own code instead
        // of leaving an earlier one.
        SetLastError(0);
        EXPECT_EQ(Open(c.name), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error);
    }

    const auto path = folder_.Write("file.txt", "z");
    // A file used as a folder.
    SetLastError(0);
    EXPECT_EQ(Open(Wide(path / "inner.txt")), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));

    if (geteuid() != 0) { // root reads everything
        // With every permission bit removed, even the owner cannot read the file.
        std::filesystem::permissions(path, std::filesystem::perms::none);
        SetLastError(0);
        EXPECT_EQ(Open(Wide(path)), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    }

    // Opening for writing is refused as unsupported.
    EXPECT_EQ(CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));
}

TEST_F(FileApiTest, HandlesOfOtherKindsAreNotFiles) {
    FILE_STANDARD_INFO info{};
    // INVALID_HANDLE_VALUE is not a file handle, so the query fails with ERROR_INVALID_HANDLE.
    EXPECT_FALSE(GetFileInformationByHandleEx(INVALID_HANDLE_VALUE, FileStandardInfo, &info, sizeof info));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));

    HANDLE file = Open(Wide(folder_.Write("f", "abc")));
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // A buffer one byte short of FILE_STANDARD_INFO fails. So does the FileBasicInfo class, and
    // that case sets ERROR_INVALID_PARAMETER.
    EXPECT_FALSE(GetFileInformationByHandleEx(file, FileStandardInfo, &info, sizeof info - 1));
    EXPECT_FALSE(GetFileInformationByHandleEx(file, FileBasicInfo, &info, sizeof info));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    CloseHandle(file);
}

TEST_F(FileApiTest, Attributes) {
    const auto path = folder_.Write("file.txt", "a");
    EXPECT_EQ(GetFileAttributesW(Wide(path).c_str()), DWORD(FILE_ATTRIBUTE_NORMAL));
    // A folder reports only FILE_ATTRIBUTE_DIRECTORY.
    EXPECT_EQ(GetFileAttributesW(Wide(dir_).c_str()), DWORD(FILE_ATTRIBUTE_DIRECTORY));

    // As with opening, a missing last component gives ERROR_FILE_NOT_FOUND and a missing parent
    // gives ERROR_PATH_NOT_FOUND.
    EXPECT_EQ(GetFileAttributesW(Wide(dir_ / "missing").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(GetFileAttributesW(Wide(dir_ / "missing" / "deeper").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
}

// _getcwd follows the C runtime. Given a buffer, it returns that buffer. Given null and 0, it
// allocates the string, which the caller releases with free. A one-byte buffer cannot hold a path
// plus its terminator, so the call returns null with ERANGE.
TEST_F(FileApiTest, CurrentFolder) {
    const std::string expected = std::filesystem::current_path().string();
    char buffer[4096];
    ASSERT_EQ(_getcwd(buffer, sizeof buffer), buffer);
    EXPECT_EQ(std::string(buffer), expected);

    char* allocated = _getcwd(nullptr, 0);
    ASSERT_NE(allocated, nullptr);
    EXPECT_EQ(std::string(allocated), expected);
    std::free(allocated);

    char tiny[1];
    errno = 0;
    EXPECT_EQ(_getcwd(tiny, sizeof tiny), nullptr);
    EXPECT_EQ(errno, ERANGE);
}

} // namespace
