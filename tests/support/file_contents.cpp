/*
 * Writes and reads whole files in binary mode, so no line endings are translated either way.
 */
#include "file_contents.h"

#include <fstream>
#include <sstream>

void WriteFileContents(const std::filesystem::path& path, std::string_view bytes) {
    // The file cannot be opened when its folder does not exist, so the folders come first.
    std::filesystem::create_directories(path.parent_path());
    // trunc drops what the file held before, even when the new bytes are shorter.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFileContents(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}
