/*
 * Converts between UTF-8 and UTF-16 with the Windows calls in two passes: a sizing call with no
 * buffer returns the length needed, then a second call fills a string made exactly that long.
 */
#include "TextConversion.h"

#include <climits>
#include <stdexcept>

#include <windows.h>

namespace Kest {

std::wstring ToUtf16(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    // The Windows calls take lengths as int, so longer input is refused before the cast.
    if (text.size() > size_t(INT_MAX)) {
        throw std::runtime_error("ToUtf16 error");
    }
    // The explicit length converts embedded zeros like any other character and adds no terminator.
    const int length = static_cast<int>(text.size());
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    // A nonempty input always needs at least one unit, so zero here can only mean the call failed.
    if (units == 0) {
        throw std::runtime_error("ToUtf16 error");
    }
    std::wstring result(size_t(units), L'\0');
    if (MultiByteToWideChar(CP_UTF8, 0, text.data(), length, result.data(), units) == 0) {
        throw std::runtime_error("ToUtf16 error");
    }
    return result;
}

std::string ToUtf8(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    if (text.size() > size_t(INT_MAX)) {
        throw std::runtime_error("ToUtf8 error");
    }
    const int length = static_cast<int>(text.size());
    // Same two passes as ToUtf16; the null default-character arguments are required for CP_UTF8.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (bytes == 0) {
        throw std::runtime_error("ToUtf8 error");
    }
    std::string result(size_t(bytes), '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, text.data(), length, result.data(), bytes, nullptr, nullptr) == 0) {
        throw std::runtime_error("ToUtf8 error");
    }
    return result;
}

} // namespace Kest
