/*
 * Makes a uniquely named folder below the system temporary folder and removes it, with its
 * contents, in the destructor. Write puts files below it.
 */
#include "temp_folder.h"

#include <cstdlib>
#include <stdexcept>

#include "file_contents.h"

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kest-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so `pattern` then holds the name of the folder it made.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder from " + pattern);
    }
    // Canonical, so links in the temporary folder's path are resolved.
    path_ = std::filesystem::canonical(pattern);
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // The error_code form reports failure without throwing, which a destructor must not do.
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempFolder::Write(const std::string& name, std::string_view bytes) const {
    const std::filesystem::path file = path_ / name;
    WriteFileContents(file, bytes);
    return file;
}

std::filesystem::path TempFolder::Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    // Views the same bytes as characters, without copying them.
    return Write(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}
