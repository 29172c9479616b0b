/*
 * Checks the conversions between UTF-8 and UTF-16 with gtest's table-driven parameter suites.
 * Well-formed rows must convert exactly in both directions. Malformed input in either direction
 * must produce U+FFFD replacement characters at the bad places, with the good characters around
 * them kept. Each row carries a name, which becomes the test-name suffix and, through PrintTo,
 * what gtest prints on failure.
 */
#include <stdexcept>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "TextConversion.h"

namespace {

using Kest::ToUtf16;
using Kest::ToUtf8;

struct RoundTrip {
    const char* name;
    std::string utf8;
    std::wstring utf16;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const RoundTrip& c, std::ostream* out) {
    *out << c.name;
}

class TextRoundTrip : public testing::TestWithParam<RoundTrip> {};

// One row checks both directions, so each well-formed case is a full round trip.
TEST_P(TextRoundTrip, ConvertsBothWays) {
    const RoundTrip& c = GetParam();
    EXPECT_EQ(ToUtf16(c.utf8), c.utf16);
    EXPECT_EQ(ToUtf8(c.utf16), c.utf8);
}

// SurrogatePair and LastCodePoint need two UTF-16 units for one code point. EmbeddedZero gives
// explicit lengths, so the conversion must use the whole length and not stop at the zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextRoundTrip,
    testing::Values(
        RoundTrip{"Empty", "", L""}, RoundTrip{"Ascii", "abc", L"abc"},
        RoundTrip{"TwoByte", "\xC3\xA9", std::wstring{wchar_t(0xE9)}},
        RoundTrip{"ThreeByte", "\xE2\x82\xAC", std::wstring{wchar_t(0x20AC)}},
        RoundTrip{"SurrogatePair", "\xF0\x9F\x98\x80", std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}},
        RoundTrip{"LastCodePoint", "\xF4\x8F\xBF\xBF", std::wstring{wchar_t(0xDBFF), wchar_t(0xDFFF)}},
        RoundTrip{"EmbeddedZero", std::string("a\0b", 3), std::wstring(L"a\0b", 3)}),
    [](const auto& info) { return info.param.name; });

struct Malformed8 {
    const char* name;
    std::string utf8;
    std::wstring utf16;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const Malformed8& c, std::ostream* out) {
    *out << c.name;
}

class MalformedUtf8 : public testing::TestWithParam<Malformed8> {};

TEST_P(MalformedUtf8, BecomesReplacementCharacters) {
    EXPECT_EQ(ToUtf16(GetParam().utf8), GetParam().utf16);
}

// U+FFFD, the Unicode replacement character, used as the expected output wherever the input is
// bad.
const wchar_t R = 0xFFFD;

// The replacement count is read from the rows. An overlong sequence, an encoded surrogate and a
// code point above the last one each give one R per byte. A truncated sequence gives a single R
// and the letter after it survives, so TruncatedThreeByte's two bytes followed by z become R and
// z.
INSTANTIATE_TEST_SUITE_P(Cases, MalformedUtf8,
                         testing::Values(Malformed8{"LoneFF", "\xFF", {R}},
                                         Malformed8{"LoneContinuation", "\x80z", {R, L'z'}},
                                         Malformed8{"TruncatedAtEnd", "a\xC3", {L'a', R}},
                                         Malformed8{"TruncatedThreeByte", "\xE2\x82z", {R, L'z'}},
                                         Malformed8{"Overlong", "\xC0\x80", {R, R}},
                                         Malformed8{"EncodedSurrogate", "\xED\xA0\x80", {R, R, R}},
                                         Malformed8{"AboveLastCodePoint", "\xF4\x90\x80\x80", {R, R, R, R}}),
                         [](const auto& info) { return info.param.name; });

struct Malformed16 {
    const char* name;
    std::wstring utf16;
    std::string utf8;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const Malformed16& c, std::ostream* out) {
    *out << c.name;
}

class MalformedUtf16 : public testing::TestWithParam<Malformed16> {};

TEST_P(MalformedUtf16, BecomesReplacementCharacters) {
    EXPECT_EQ(ToUtf8(GetParam().utf16), GetParam().utf8);
}

// A lone or swapped surrogate becomes one replacement per bad unit, and a following letter is
// kept. LoneLow splits its literal because the letter a is a hex digit and would otherwise be
// absorbed into the preceding \x escape. NotAUnit lies above U+10FFFF.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedUtf16,
    testing::Values(Malformed16{"LoneHigh", {wchar_t(0xD800)}, "\xEF\xBF\xBD"},
                    Malformed16{"HighThenLetter", {wchar_t(0xD83D), L'x'}, "\xEF\xBF\xBDx"},
                    Malformed16{"LoneLow",
                                {wchar_t(0xDC00), L'a'},
                                "\xEF\xBF\xBD"
                                "a"},
                    Malformed16{
                        "SwappedPair", {wchar_t(0xDE00), wchar_t(0xD83D)}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
                    Malformed16{"NotAUnit", {wchar_t(0x110000)}, "\xEF\xBF\xBD"}),
    [](const auto& info) { return info.param.name; });

} // namespace
