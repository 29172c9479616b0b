#include "ConfigFile.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "ConfigReport.h"
#include "ConfigText.h"
#include "PathSeparator.h"
#include "TextConversion.h"

namespace Kest {

namespace {

bool IsKeyEnd(char c) {
    return IsConfigSpace(c) || c == '=';
}

LogLevel AtMost(LogLevel current, LogLevel limit) {
    // Lower numbers are the more severe levels.
    return static_cast<uint64_t>(current) < static_cast<uint64_t>(limit) ? current : limit;
}

// The reason of the last failed system call, or the fallback when the library left none.
std::string ErrnoText(const char* fallback) {
    const int error = errno;
    return error != 0 ? std::generic_category().message(error) : fallback;
}

// A file that is there but cannot be read: reported as an error, and the defaults apply.
ConfigFileContents Unreadable(const std::string& path, const std::string& reason) {
    ConfigFileContents contents;
    contents.reportLevel = LogLevel::Error;
    contents.report = "Unable to read config file at " + path + ": " + reason + "\n";
    return contents;
}

} // namespace

std::string GetConfigFolder() {
    PWSTR folder = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_ProgramData, KF_FLAG_DEFAULT, nullptr, &folder);
    // The path is released whether or not the call succeeded.
    struct Release {
        PWSTR& path;
        ~Release() { CoTaskMemFree(path); }
    } release{folder};
    if (FAILED(result) || folder == nullptr) {
        throw std::runtime_error("SHGetKnownFolderPath " + std::to_string(result));
    }
    return ToUtf8(std::wstring(folder)) + PATH_SEPARATOR + "Kest" + PATH_SEPARATOR;
}

std::string GetConfigFilePath() {
    return GetConfigFolder() + "KestVR.config";
}

std::pair<std::string, std::string> ParseConfigLine(const std::string& line) {
    if (line.empty() || line[0] == '#') {
        return {};
    }
    size_t i = 0;
    while (i < line.size() && IsConfigSpace(line[i])) {
        ++i;
    }
    size_t j = i;
    while (j < line.size() && !IsKeyEnd(line[j])) {
        ++j;
    }
    std::string key = line.substr(i, j - i);
    while (j < line.size() && IsKeyEnd(line[j])) {
        ++j;
    }
    return {std::move(key), line.substr(j)};
}

ConfigFileContents ReadConfigFile(const std::string& path) {
    ConfigFileContents contents;
    std::error_code statusError;
    const std::filesystem::file_status status = std::filesystem::status(path, statusError);
    if (status.type() == std::filesystem::file_type::not_found) {
        contents.report = "No settings file at " + path + "\n";
        return contents;
    }
    // Anything else that is there but cannot be read as a file is an error: the settings it was meant to hold
    // are not in force.
    if (statusError) {
        return Unreadable(path, statusError.message());
    }
    if (status.type() == std::filesystem::file_type::directory) {
        return Unreadable(path, std::make_error_code(std::errc::is_a_directory).message());
    }
    if (status.type() != std::filesystem::file_type::regular) {
        // Opening a pipe would wait for a writer.
        return Unreadable(path, "not a regular file");
    }
    errno = 0;
    std::ifstream file(path);
    if (!file.is_open()) {
        return Unreadable(path, ErrnoText("cannot be opened"));
    }
    contents.report = "Loaded config file at " + path + "\n";
    const ConfigMap& defaults = ConfigDefaults();
    std::string line;
    while (std::getline(file, line)) {
        // A line that ends in CR LF reads like one that ends in LF.
        if (!file.eof() && !line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        try {
            auto [key, value] = ParseConfigLine(line);
            if (key.empty()) {
                continue;
            }
            if (defaults.find(key) == defaults.end()) {
                contents.report +=
                    "Unknown config key " + DisplayConfigText(key) + ": " + DisplayConfigText(value) + "\n";
                contents.reportLevel = AtMost(contents.reportLevel, LogLevel::Warning);
            } else if (!contents.values.emplace(key, value).second) {
                contents.report += "Multiple values for " + key + "\n";
                contents.reportLevel = AtMost(contents.reportLevel, LogLevel::Warning);
            }
        } catch (const std::exception& error) {
            contents.report += "Unable to parse line \"" + DisplayConfigText(line.substr(0, 100)) +
                               "\": " + error.what() + "\n";
            contents.reportLevel = LogLevel::Error;
        }
    }
    if (file.bad()) {
        return Unreadable(path, ErrnoText("read error"));
    }
    for (const auto& [key, value] : contents.values) {
        contents.report += key + ": " + DisplayConfigText(value) + "\n";
    }
    return contents;
}

ConfigMap LoadConfigFile() {
    ConfigFileContents contents = ReadConfigFile(GetConfigFilePath());
    StartConfigReport(contents.reportLevel, std::move(contents.report));
    return std::move(contents.values);
}

} // namespace Kest
