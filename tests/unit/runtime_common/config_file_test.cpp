/*
 * These tests cover ReadConfigFile, which turns a settings file into a map of known keys plus a
 * report text and the log level for that report. The parameterised read cases write text to a
 * temporary file, read it back, and compare the values, the level, and everything after the
 * report's first "Loaded config file at" line. The unreadable cases put a folder, a file with no
 * permissions, a link loop or a special file at the path. Each expects an empty map, Error level
 * and the system's message for the reason, and a case that cannot be set up returns an empty path
 * and is skipped. DisplayConfigText is the escaping and cutting that the reports use.
 */
#include <cerrno>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <system_error>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ConfigFile.h"
#include "ConfigText.h"
#include "file_contents.h"
#include "temp_folder.h"

namespace {

using Kest::ConfigMap;
using Kest::LogLevel;

// A missing file counts as no settings, not as an error: Debug level and a single line.
TEST(ReadConfigFile, MissingFileGivesNothingAndOneDebugLine) {
    TempFolder folder;
    const std::string path = (folder.Path() / "KestVR.config").string();
    const Kest::ConfigFileContents contents = Kest::ReadConfigFile(path);
    EXPECT_TRUE(contents.values.empty());
    EXPECT_EQ(contents.reportLevel, LogLevel::Debug);
    EXPECT_EQ(contents.report, "No settings file at " + path + "\n");
}

// reportAfterFirstLine is the expected report with its fixed first line removed. The test adds
// that line back from the path.
struct FileCase {
    const char* name;
    std::string text;
    ConfigMap values;
    LogLevel level;
    std::string reportAfterFirstLine;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const FileCase& c, std::ostream* out) {
    *out << c.name;
}

class ConfigFileRead : public testing::TestWithParam<FileCase> {};

// A fresh folder for each case keeps the files of different cases apart.
TEST_P(ConfigFileRead, KeepsKnownKeysAndReports) {
    const FileCase& c = GetParam();
    TempFolder folder;
    const std::string path = (folder.Path() / "KestVR.config").string();
    WriteFileContents(path, c.text);
    const Kest::ConfigFileContents contents = Kest::ReadConfigFile(path);
    EXPECT_EQ(contents.values, c.values);
    EXPECT_EQ(contents.reportLevel, c.level);
    // In these cases, warnings for repeats and unknown keys come first, then the kept keys sorted
    // by name in "KEY: value" lines. In BinaryBytes the unknown key sits later in the file yet is
    // reported first. Any warning raises the level from Debug to Warning.
    EXPECT_EQ(contents.report, "Loaded config file at " + path + "\n" + c.reportAfterFirstLine);
}

// Comment lines, blank or whitespace-only lines, and the line "=7" are neither kept nor reported.
// After CRLF the \r goes but trailing spaces stay in the value. A repeated key keeps its first
// value. Keys are case-sensitive, and an indented "#" is read as the key "#" with the value
// "indented". The byte order mark stays part of the first key, which makes it unknown. Reports cut
// text at 256 bytes, while the kept values stay whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigFileRead,
    testing::Values(
        FileCase{
            "SortedByKey",
            "LOG_SEND_PORT 5396\n# comment\n\n   \n=7\nAUTOSTART_SERVICE TRUE\nDISPLAY_VENDOR_ID_LIST 0x1\n",
            {{"AUTOSTART_SERVICE", "TRUE"}, {"DISPLAY_VENDOR_ID_LIST", "0x1"}, {"LOG_SEND_PORT", "5396"}},
            LogLevel::Debug,
            "AUTOSTART_SERVICE: TRUE\nDISPLAY_VENDOR_ID_LIST: 0x1\nLOG_SEND_PORT: 5396\n"},
        FileCase{"CrLfReadsLikeLf",
                 "LOG_SEND_HOST host\r\n\r\nLOG_SEND_PORT 5396  \r\n",
                 {{"LOG_SEND_HOST", "host"}, {"LOG_SEND_PORT", "5396  "}},
                 LogLevel::Debug,
                 "LOG_SEND_HOST: host\nLOG_SEND_PORT: 5396  \n"},
        FileCase{"LastLineWithoutNewline",
                 "LOG_SEND_PORT 7",
                 {{"LOG_SEND_PORT", "7"}},
                 LogLevel::Debug,
                 "LOG_SEND_PORT: 7\n"},
        FileCase{"RepeatedKeyKeepsTheFirst",
                 "LOG_SEND_PORT 5396\nLOG_SEND_PORT 5394\n",
                 {{"LOG_SEND_PORT", "5396"}},
                 LogLevel::Warning,
                 "Multiple values for LOG_SEND_PORT\nLOG_SEND_PORT: 5396\n"},
        FileCase{"UnknownKeysAreReportedNotKept",
                 "log_send_port 1\n  # indented\nLOG_SEND_PORT 2\n",
                 {{"LOG_SEND_PORT", "2"}},
                 LogLevel::Warning,
                 "Unknown config key log_send_port: 1\nUnknown config key #: indented\nLOG_SEND_PORT: 2\n"},
        FileCase{"ByteOrderMarkBelongsToTheFirstKey",
                 "\xEF\xBB\xBFLOG_SEND_PORT 1\n",
                 {},
                 LogLevel::Warning,
                 "Unknown config key \\xEF\\xBB\\xBFLOG_SEND_PORT: 1\n"},
        // Reports show what the file holds without letting a huge or binary line through whole; the values
        // themselves are kept as written.
        FileCase{"LongValueIsShownCut",
                 "LOG_SEND_HOST " + std::string(300, 'h') + "\n",
                 {{"LOG_SEND_HOST", std::string(300, 'h')}},
                 LogLevel::Debug,
                 "LOG_SEND_HOST: " + std::string(256, 'h') + "... (300 bytes)\n"},
        FileCase{"LongUnknownKeyAndValueAreShownCut",
                 std::string(1000, 'K') + " " + std::string(257, 'v') + "\n",
                 {},
                 LogLevel::Warning,
                 "Unknown config key " + std::string(256, 'K') +
                     "... (1000 bytes): " + std::string(256, 'v') + "... (257 bytes)\n"},
        FileCase{"BinaryBytesAreShownAsHex",
                 "LOG_SEND_HOST a\x01\x7F\xFF\\x\nK\x1B[2J v\n",
                 {{"LOG_SEND_HOST", "a\x01\x7F\xFF\\x"}},
                 LogLevel::Warning,
                 "Unknown config key K\\x1B[2J: v\nLOG_SEND_HOST: a\\x01\\x7F\\xFF\\x\n"}),
    [](const auto& info) { return info.param.name; });

// make returns an empty path when the case cannot be built in this environment.
struct UnreadableCase {
    const char* name;
    // Makes what stands at the configuration path in the folder and gives the path to read.
    std::function<std::string(const std::filesystem::path& folder)> make;
    std::errc reason;
};

void PrintTo(const UnreadableCase& c, std::ostream* out) {
    *out << c.name;
}

class ConfigFileUnreadable : public testing::TestWithParam<UnreadableCase> {};

TEST_P(ConfigFileUnreadable, IsAnErrorWithItsReasonAndTheDefaultsApply) {
    const UnreadableCase& c = GetParam();
    TempFolder folder;
    const std::string path = c.make(folder.Path());
    // An empty path means setup was impossible, so the case is skipped rather than failed.
    if (path.empty()) {
        GTEST_SKIP() << "cannot be set up here";
    }
    const Kest::ConfigFileContents contents = Kest::ReadConfigFile(path);
    EXPECT_TRUE(contents.values.empty());
    EXPECT_EQ(contents.reportLevel, LogLevel::Error);
    // The expected text is the generic error-category message for the case's reason.
    EXPECT_EQ(contents.report, "Unable to read config file at " + path + ": " +
                                   std::make_error_code(c.reason).message() + "\n");
}

// Every case uses the same file name inside its temporary folder.
std::string ConfigPath(const std::filesystem::path& folder) {
    return (folder / "KestVR.config").string();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigFileUnreadable,
    testing::Values(UnreadableCase{"Folder",
                                   [](const std::filesystem::path& folder) {
                                       // A directory stands where the file is expected, which
                                       // gives is_a_directory.
                                       std::filesystem::create_directory(ConfigPath(folder));
                                       return ConfigPath(folder);
                                   },
                                   std::errc::is_a_directory},
                    UnreadableCase{"NoPermission",
                                   [](const std::filesystem::path& folder) -> std::string {
                                       // The superuser reads whatever the mode says.
                                       if (geteuid() == 0) {
                                           // The effective user id 0 would read the file despite
                                           // mode 0, so this case cannot be set up and reports an
                                           // empty path.
                                           return "";
                                       }
                                       WriteFileContents(ConfigPath(folder), "LOG_SEND_PORT 1\n");
                                       // Mode 0 clears every permission bit, which makes opening
                                       // fail with permission_denied.
                                       chmod(ConfigPath(folder).c_str(), 0);
                                       return ConfigPath(folder);
                                   },
                                   std::errc::permission_denied},
                    UnreadableCase{"SymbolicLinkLoop",
                                   [](const std::filesystem::path& folder) {
                                       // The relative target resolves inside the link's own
                                       // folder, to the link itself, so opening it loops until
                                       // too_many_symbolic_link_levels.
                                       std::filesystem::create_symlink("KestVR.config", ConfigPath(folder));
                                       return ConfigPath(folder);
                                   },
                                   std::errc::too_many_symbolic_link_levels},
                    // Opens, then fails at the first read.
                    UnreadableCase{"ReadError",
                                   [](const std::filesystem::path&) { return std::string("/proc/self/mem"); },
                                   std::errc::io_error}),
    [](const auto& info) { return info.param.name; });

// The reason here is a fixed "not a regular file" rather than a system message, and ReadConfigFile
// must return instead of blocking on a FIFO that has no writer.
TEST(ReadConfigFile, PipeIsNotWaitedOn) {
    TempFolder folder;
    const std::string path = ConfigPath(folder.Path());
    // Mode 0600 lets the owner read the FIFO, so permissions play no part in the failure.
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    const Kest::ConfigFileContents contents = Kest::ReadConfigFile(path);
    EXPECT_EQ(contents.reportLevel, LogLevel::Error);
    EXPECT_EQ(contents.report, "Unable to read config file at " + path + ": not a regular file\n");
}

// Bytes 0x20 to 0x7E stay as they are, while tab, NUL, 0x7F and anything from 0x80 up become \xNN.
// The cut counts source bytes: 255 'a' plus two 0xFF keep 256 bytes, so one byte shows as \xFF,
// and the full length, 257, follows.
TEST(DisplayConfigText, CutsAt256BytesAndShowsOtherBytesAsHex) {
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"", ""},
        {"plain ~ text", "plain ~ text"},
        {std::string("\t\0\x7F\x80\xC3\xA9", 6), "\\x09\\x00\\x7F\\x80\\xC3\\xA9"},
        {std::string(256, 'a'), std::string(256, 'a')},
        {std::string(257, 'a'), std::string(256, 'a') + "... (257 bytes)"},
        {std::string(255, 'a') + "\xFF\xFF", std::string(255, 'a') + "\\xFF... (257 bytes)"},
    };
    for (const auto& c : cases) {
        // The failure message shows the expected text, because the input may hold unprintable
        // bytes.
        EXPECT_EQ(Kest::DisplayConfigText(c.text), c.shown) << c.shown;
    }
}

} // namespace
