#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "ConfigFile.h"
#include "file_contents.h"
#include "temp_folder.h"

namespace {

using Kest::ConfigMap;
using Kest::LogLevel;

TEST(ReadConfigFile, MissingFileGivesNothingAndOneDebugLine) {
    TempFolder folder;
    const std::string path = (folder.Path() / "KestVR.config").string();
    const Kest::ConfigFileContents contents = Kest::ReadConfigFile(path);
    EXPECT_TRUE(contents.values.empty());
    EXPECT_EQ(contents.reportLevel, LogLevel::Debug);
    EXPECT_EQ(contents.report, "No settings file at " + path + "\n");
}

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

TEST_P(ConfigFileRead, KeepsKnownKeysAndReports) {
    const FileCase& c = GetParam();
    TempFolder folder;
    const std::string path = (folder.Path() / "KestVR.config").string();
    WriteFileContents(path, c.text);
    const Kest::ConfigFileContents contents = Kest::ReadConfigFile(path);
    EXPECT_EQ(contents.values, c.values);
    EXPECT_EQ(contents.reportLevel, c.level);
    EXPECT_EQ(contents.report, "Loaded config file at " + path + "\n" + c.reportAfterFirstLine);
}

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
                 "Unknown config key \xEF\xBB\xBFLOG_SEND_PORT: 1\n"}),
    [](const auto& info) { return info.param.name; });

} // namespace
