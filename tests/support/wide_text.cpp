/*
 * Widens each byte to one wchar_t, which gives the right text for ASCII only.
 */
#include "wide_text.h"

std::wstring Wide(const std::filesystem::path& ascii) {
    const std::string text = ascii.string();
    return std::wstring(text.begin(), text.end());
}
