// ASCII text as the UTF-16 text that Windows calls take, one code unit per element.
#pragma once

#include <filesystem>
#include <string>

std::wstring Wide(const std::filesystem::path& ascii);
