/*
 * Turns configuration strings into typed values without locale-dependent library parsers. ParseInt
 * takes a signed decimal that fits an int. ParseBool takes t, true, f or false in any case.
 * ParseHexList splits on commas and reads each piece as a hexadecimal number cut to 16 bits. Each
 * function throws std::runtime_error on input it rejects.
 */
#include "ConfigValueParsing.h"

#include <stdexcept>

#include "ConfigText.h"

namespace Kest {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only the value is case-folded, so the word must be given in lower case. "TRUE" matches "true",
// but "tru" and "trues" do not.
bool EqualsIgnoringCase(const std::string& value, const char* word) {
    size_t i = 0;
    for (; word[i] != 0; ++i) {
        if (i >= value.size() || Lower(value[i]) != word[i]) {
            return false;
        }
    }
    return i == value.size();
}

// One piece of a hexadecimal list, read as a 32-bit strtoul with base 16 reads it.
uint32_t ParseHexPiece(const std::string& piece) {
    // Leading white space is skipped and trailing text after the digits is ignored, so " 0x1Fz"
    // gives 31.
    size_t i = 0;
    while (i < piece.size() && IsConfigSpace(piece[i])) {
        ++i;
    }
    bool negative = false;
    if (i < piece.size() && (piece[i] == '+' || piece[i] == '-')) {
        // A minus sign negates modulo 2^32, so "-1" gives 0xFFFFFFFF, which ParseHexList's mask
        // turns into 0xFFFF.
        negative = piece[i] == '-';
        ++i;
    }
    // The prefix counts only when a digit follows it; "0x" alone is the number 0.
    if (i + 2 < piece.size() && piece[i] == '0' && (piece[i + 1] == 'x' || piece[i + 1] == 'X') &&
        HexDigitValue(piece[i + 2]) >= 0) {
        i += 2;
    }
    uint64_t magnitude = 0;
    bool anyDigit = false;
    bool outOfRange = false;
    for (; i < piece.size() && HexDigitValue(piece[i]) >= 0; ++i) {
        anyDigit = true;
        magnitude = magnitude * 16 + uint64_t(HexDigitValue(piece[i]));
        // Significant digits beyond eight overflow, so "0x100000000" throws, while leading zeros
        // as in "000000001" do not.
        if (magnitude > 0xFFFFFFFFull) {
            outOfRange = true;
            magnitude = 0xFFFFFFFFull + 1; // keeps later digits from overflowing
        }
    }
    if (!anyDigit) {
        throw std::runtime_error("invalid stoul argument");
    }
    if (outOfRange) {
        throw std::runtime_error("stoul argument out of range");
    }
    const auto value = static_cast<uint32_t>(magnitude);
    return negative ? static_cast<uint32_t>(0u - value) : value;
}

} // namespace

int ParseInt(const std::string& value) {
    size_t i = 0;
    bool negative = false;
    // Only a sign and decimal digits are accepted, with no white space or prefix, so " 5", "5 "
    // and "0x5" all throw.
    if (i < value.size() && (value[i] == '+' || value[i] == '-')) {
        negative = value[i] == '-';
        ++i;
    }
    if (i == value.size()) {
        throw std::runtime_error("unable to cast value " + value);
    }
    int64_t magnitude = 0;
    for (; i < value.size(); ++i) {
        if (!IsDigit(value[i])) {
            throw std::runtime_error("unable to cast value " + value);
        }
        magnitude = magnitude * 10 + (value[i] - '0');
        // The limit is 2^31, one past INT_MAX, so that "-2147483648" passes; the positive side is
        // checked after the sign is applied.
        if (magnitude > 2147483648LL) {
            throw std::runtime_error("unable to cast value " + value);
        }
    }
    const int64_t result = negative ? -magnitude : magnitude;
    // "2147483648" without a minus throws here, while the same digits with one give INT_MIN.
    if (result > 2147483647LL) {
        throw std::runtime_error("unable to cast value " + value);
    }
    return static_cast<int>(result);
}

bool ParseBool(const std::string& value) {
    if (EqualsIgnoringCase(value, "t") || EqualsIgnoringCase(value, "true")) {
        return true;
    }
    if (EqualsIgnoringCase(value, "f") || EqualsIgnoringCase(value, "false")) {
        return false;
    }
    throw std::runtime_error("invalid bool value " + value);
}

std::vector<uint16_t> ParseHexList(const std::string& value) {
    size_t commas = 0;
    for (char c : value) {
        commas += c == ',' ? 1 : 0;
    }
    std::vector<uint16_t> result;
    // Reserves one slot per comma-separated piece; since empty pieces are skipped, the list can
    // end up shorter.
    result.reserve(commas + 1);
    size_t start = 0;
    for (;;) {
        const size_t end = value.find(',', start);
        const std::string piece =
            value.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // "0x6252,,0xB32C," yields two values, and "" yields an empty list. A piece of spaces
        // alone is not empty, so it throws "invalid stoul argument".
        if (!piece.empty()) {
            // Keeps only the low 16 bits, so "0x12345" becomes 0x2345.
            result.push_back(static_cast<uint16_t>(ParseHexPiece(piece) & 0xFFFF));
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return result;
}

} // namespace Kest
