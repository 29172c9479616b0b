// UTF-8 <-> UTF-16 conversion for CP_UTF8. Without the *_ERR_INVALID_CHARS flag malformed input is not
// refused: each invalid UTF-8 sequence (its maximal valid prefix) and each unpaired surrogate becomes U+FFFD.
#include <climits>
#include <cstring>

#include "errhandlingapi.h"
#include "kest_platform/utf8.h"
#include "stringapiset.h"

namespace {

using kest::platform::EncodeUtf8;
using kest::platform::Utf8Length;

// U+FFFD is what every malformed UTF-8 sequence and every unpaired or out-of-range UTF-16 unit
// decodes to.
constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

// Decodes the sequence at text[i] and moves i past the bytes it accepted. On failure it sets
// malformed, which is never cleared here, and returns U+FFFD. Example: E2 82 AC builds 0x2, then
// 0x82, then 0x20AC, advancing i by 3.
char32_t DecodeUtf8(const unsigned char* text, size_t length, size_t& i, bool& malformed) {
    const unsigned char lead = text[i++];
    if (lead < 0x80) {
        return lead;
    }
    int trailing;
    char32_t codePoint;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // C0 and C1 are left out because every two-byte form they start is overlong.
    if (lead >= 0xC2 && lead <= 0xDF) {
        trailing = 1;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trailing = 2;
        codePoint = lead & 0x0F;
        low = lead == 0xE0 ? 0xA0 : 0x80;  // overlong forms
        high = lead == 0xED ? 0x9F : 0xBF; // encoded surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trailing = 3;
        codePoint = lead & 0x07;
        low = lead == 0xF0 ? 0x90 : 0x80;  // overlong forms
        high = lead == 0xF4 ? 0x8F : 0xBF; // above U+10FFFF
    } else {
        malformed = true;
        return REPLACEMENT_CHARACTER;
    }
    for (int k = 0; k < trailing; ++k) {
        // The rejected byte is not consumed, so it starts the next decode. E2 82 41 gives U+FFFD
        // for E2 82 and then 'A'.
        if (i >= length || text[i] < low || text[i] > high) {
            malformed = true;
            return REPLACEMENT_CHARACTER;
        }
        codePoint = (codePoint << 6) | (text[i] & 0x3F);
        ++i;
        // Only the first trailing byte has the narrowed range set by the lead byte; later ones
        // accept any continuation byte.
        low = 0x80;
        high = 0xBF;
    }
    return codePoint;
}

// WCHAR elements are 32 bits wide here; an element that is not a UTF-16 unit counts as malformed.
char32_t DecodeUtf16(const WCHAR* text, size_t length, size_t& i, bool& malformed) {
    const uint32_t unit = static_cast<uint32_t>(text[i++]);
    if (unit > 0xFFFF) {
        malformed = true;
        return REPLACEMENT_CHARACTER;
    }
    // A high surrogate is combined only with a low surrogate directly after it. D83D DE00 gives
    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (unit >= 0xD800 && unit <= 0xDBFF && i < length) {
        const uint32_t next = static_cast<uint32_t>(text[i]);
        if (next >= 0xDC00 && next <= 0xDFFF) {
            ++i;
            return 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
        }
    }
    // This is reached by a low surrogate, or by a high one with no low one after it; only that
    // single unit is consumed.
    if (unit >= 0xD800 && unit <= 0xDFFF) {
        malformed = true;
        return REPLACEMENT_CHARACTER;
    }
    return unit;
}

// Sets the last error and returns 0, the failure result of both conversions. A successful
// MultiByteToWideChar never returns 0, because the length is at least 1 and each decode yields at
// least one unit.
int Fail(DWORD error) {
    SetLastError(error);
    return 0;
}

} // namespace

// Makes two passes over the input. The first counts UTF-16 units so that the flag, overflow and
// buffer size can be checked before anything is written; the second writes them.
int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByteText, int multiByteLength,
                               LPWSTR wideText, int wideLength) {
    if (codePage != CP_UTF8) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    if ((flags & ~static_cast<DWORD>(MB_ERR_INVALID_CHARS)) != 0) {
        return Fail(ERROR_INVALID_FLAGS);
    }
    // A length of 0 is refused rather than converting nothing. A null output buffer is allowed
    // only together with wideLength 0.
    if (multiByteText == nullptr || multiByteLength == 0 || multiByteLength < -1 || wideLength < 0 ||
        (wideText == nullptr && wideLength != 0)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    const auto* text = reinterpret_cast<const unsigned char*>(multiByteText);
    // A length of -1 converts up to and including the terminating zero.
    const size_t length = multiByteLength == -1 ? std::strlen(multiByteText) + 1 : size_t(multiByteLength);

    size_t units = 0;
    bool malformed = false;
    for (size_t i = 0; i < length;) {
        units += DecodeUtf8(text, length, i, malformed) >= 0x10000 ? 2 : 1;
    }
    // The strict flag fails the whole call even if only one sequence was bad. Without it, the
    // count already holds one unit per U+FFFD.
    if (malformed && (flags & MB_ERR_INVALID_CHARS) != 0) {
        return Fail(ERROR_NO_UNICODE_TRANSLATION);
    }
    if (units > size_t(INT_MAX)) {
        return Fail(ERROR_ARITHMETIC_OVERFLOW);
    }
    // A wideLength of 0 only asks for the size, so nothing is written.
    if (wideLength == 0) {
        return static_cast<int>(units);
    }
    // Nothing is written into a buffer that is too small, because this check comes before the
    // second pass.
    if (units > size_t(wideLength)) {
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    WCHAR* out = wideText;
    for (size_t i = 0; i < length;) {
        const char32_t c = DecodeUtf8(text, length, i, malformed);
        // The code point is split into a surrogate pair. 0x1F600 - 0x10000 = 0xF600; its top ten
        // bits 0x3D give D83D and its low ten bits 0x200 give DE00.
        if (c >= 0x10000) {
            *out++ = static_cast<WCHAR>(0xD800 + ((c - 0x10000) >> 10));
            *out++ = static_cast<WCHAR>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            *out++ = static_cast<WCHAR>(c);
        }
    }
    return static_cast<int>(units);
}

// Works like MultiByteToWideChar in the other direction. The first pass sums Utf8Length of each
// decoded code point; the second writes with EncodeUtf8, whose result is taken as the next write
// position.
int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wideText, int wideLength,
                               LPSTR multiByteText, int multiByteLength, LPCSTR defaultChar,
                               LPBOOL usedDefaultChar) {
    if (codePage != CP_UTF8) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    if ((flags & ~static_cast<DWORD>(WC_ERR_INVALID_CHARS)) != 0) {
        return Fail(ERROR_INVALID_FLAGS);
    }
    // UTF-8 has no default character.
    if (defaultChar != nullptr || usedDefaultChar != nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    if (wideText == nullptr || wideLength == 0 || wideLength < -1 || multiByteLength < 0 ||
        (multiByteText == nullptr && multiByteLength != 0)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    // For -1 the count includes the terminating zero, so the zero is converted and counted like
    // any other unit.
    size_t length = size_t(wideLength);
    if (wideLength == -1) {
        length = 0;
        while (wideText[length] != 0) {
            ++length;
        }
        ++length;
    }

    size_t bytes = 0;
    bool malformed = false;
    for (size_t i = 0; i < length;) {
        bytes += Utf8Length(DecodeUtf16(wideText, length, i, malformed));
    }
    if (malformed && (flags & WC_ERR_INVALID_CHARS) != 0) {
        return Fail(ERROR_NO_UNICODE_TRANSLATION);
    }
    if (bytes > size_t(INT_MAX)) {
        return Fail(ERROR_ARITHMETIC_OVERFLOW);
    }
    if (multiByteLength == 0) {
        return static_cast<int>(bytes);
    }
    if (bytes > size_t(multiByteLength)) {
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    char* out = multiByteText;
    for (size_t i = 0; i < length;) {
        out = EncodeUtf8(DecodeUtf16(wideText, length, i, malformed), out);
    }
    return static_cast<int>(bytes);
}
