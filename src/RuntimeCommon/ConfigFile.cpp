#include "ConfigFile.h"

#include <fstream>
#include <stdexcept>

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
    std::ifstream file(path);
    if (!file.is_open()) {
        contents.report = "No settings file at " + path + "\n";
        return contents;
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
                contents.report += "Unknown config key " + key + ": " + value + "\n";
                contents.reportLevel = AtMost(contents.reportLevel, LogLevel::Warning);
            } else if (!contents.values.emplace(key, value).second) {
                contents.report += "Multiple values for " + key + "\n";
                contents.reportLevel = AtMost(contents.reportLevel, LogLevel::Warning);
            }
        } catch (const std::exception& error) {
            contents.report += "Unable to parse line \"" + line.substr(0, 100) + "\": " + error.what() + "\n";
            contents.reportLevel = LogLevel::Error;
        }
    }
    for (const auto& [key, value] : contents.values) {
        contents.report += key + ": " + value + "\n";
    }
    return contents;
}

ConfigMap LoadConfigFile() {
    ConfigFileContents contents = ReadConfigFile(GetConfigFilePath());
    StartConfigReport(contents.reportLevel, std::move(contents.report));
    return std::move(contents.values);
}

} // namespace Kest
