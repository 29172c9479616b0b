// A fresh folder for a test's files, removed with everything in it when the object goes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

class TempFolder {
public:
    // Throws std::runtime_error when no folder can be made.
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Canonical, so that it compares equal to the paths the system reports.
    const std::filesystem::path& Path() const { return path_; }

    // Writes a file at `name` below the folder (making its folders) and gives its path.
    std::filesystem::path Write(const std::string& name, std::string_view bytes) const;
    std::filesystem::path Write(const std::string& name, const std::vector<uint8_t>& bytes) const;

private:
    std::filesystem::path path_;
};
