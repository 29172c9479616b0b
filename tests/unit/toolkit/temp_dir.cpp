/*
 * Creates a uniquely named folder under the system temporary directory and aborts the process if
 * that fails; Write puts binary files in it, and destruction removes the whole tree, ignoring
 * errors.
 */
#include "temp_dir.h"

#include <cstdlib>
#include <fstream>

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kest_toolkit_XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so pattern becomes the path of the created
    // folder.
    if (mkdtemp(pattern.data()) == nullptr) {
        std::abort();
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const std::filesystem::path file = path_ / name;
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return file;
}

std::wstring Wide(const std::filesystem::path& path) {
    const std::string text = path.string();
    return std::wstring(text.begin(), text.end());
}
