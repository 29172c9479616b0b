// Whole files written and read byte for byte.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Makes the file's folders as needed and replaces what the file held.
void WriteFileContents(const std::filesystem::path& path, std::string_view bytes);
// Empty when the file cannot be read.
std::string ReadFileContents(const std::filesystem::path& path);
