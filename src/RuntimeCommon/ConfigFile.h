// The configuration file: where it lives, how its lines read, and the one load of the process.
#pragma once

#include <string>
#include <utility>

#include "ConfigDefaults.h"
#include "Log.h"

namespace Kest {

// The machine-wide program-data folder followed by Kest, with a trailing PATH_SEPARATOR. Throws
// std::runtime_error "SHGetKnownFolderPath " + HRESULT when the folder cannot be found.
std::string GetConfigFolder();
// GetConfigFolder() + "KestVR.config".
std::string GetConfigFilePath();

// (key, value) of one line; an ignored line gives an empty key.
std::pair<std::string, std::string> ParseConfigLine(const std::string& line);

// What reading one file gives: the known keys it sets, and the load report with its level.
struct ConfigFileContents {
    ConfigMap values;
    LogLevel reportLevel = LogLevel::Debug;
    std::string report;
};

// Reads the file at path; a missing file is not an error. One that is there but cannot be read (a folder, no
// permission, a read error) gives no values and an Error report with the reason.
ConfigFileContents ReadConfigFile(const std::string& path);

// Reads the configuration file and starts the thread that logs the load report.
ConfigMap LoadConfigFile();

} // namespace Kest
