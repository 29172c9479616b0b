/*
 * Checks the text parsers from Config.h against tables of inputs. ParseConfigLine splits a line
 * into key and value. ParseInt and ParseBool either return a value or throw std::runtime_error
 * with a fixed message. ParseHexList turns a comma-separated list into 16-bit entries. The line
 * and list tables run as parameterized suites whose cases take their test names and printed form
 * from the name field, while the int and bool tables are looped inside single tests that label
 * each failure with its input.
 */
#include <optional>
#include <stdexcept>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Config.h"

namespace {

// One row of the line table; name becomes the test-name suffix, so it may hold only letters,
// digits and underscores.
struct LineCase {
    const char* name;
    std::string line;
    std::string key;
    std::string value;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const LineCase& c, std::ostream* out) {
    *out << c.name;
}

class ConfigLine : public testing::TestWithParam<LineCase> {};

TEST_P(ConfigLine, SplitsIntoKeyAndValue) {
    // Only GetParam() varies between cases; the parser's result is unpacked into exactly two parts
    // and each is compared as text.
    const auto [key, value] = Kest::ParseConfigLine(GetParam().line);
    EXPECT_EQ(key, GetParam().key);
    EXPECT_EQ(value, GetParam().value);
}

// Together the rows fix the split rule. Leading blanks are dropped, and the key ends at the first
// blank (C-locale whitespace, including tab, vertical tab and form feed) or equals sign. The whole
// following run of both is skipped, and the rest, trailing blanks included, is the value. So
// "LOG_SEND_PORT = = 5396" gives "5396" and "=5396" gives an empty key. A '#' in the first column
// empties both parts, but after indentation it is an ordinary key. Bytes above ASCII never
// separate.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigLine,
    testing::Values(LineCase{"EqualsSign", "LOG_SEND_PORT=5396", "LOG_SEND_PORT", "5396"},
                    LineCase{"Blank", "LOG_SEND_PORT 5396", "LOG_SEND_PORT", "5396"},
                    LineCase{"RunOfBlanksAndEquals", "LOG_SEND_PORT = = 5396", "LOG_SEND_PORT", "5396"},
                    LineCase{"Tab", "LOG_SEND_PORT\t5396", "LOG_SEND_PORT", "5396"},
                    LineCase{"OtherCLocaleSpaces", "LOG_SEND_PORT\v\f 5396", "LOG_SEND_PORT", "5396"},
                    LineCase{"LeadingBlanks", "   LOG_SEND_PORT 5396", "LOG_SEND_PORT", "5396"},
                    LineCase{"TrailingBlanksKept", "LOG_SEND_PORT 5396  ", "LOG_SEND_PORT", "5396  "},
                    LineCase{"KeyAndBlank", "LOG_SEND_HOST ", "LOG_SEND_HOST", ""},
                    LineCase{"KeyOnly", "LOG_SEND_HOST", "LOG_SEND_HOST", ""},
                    LineCase{"EqualsInsideValue", "LOG_SEND_HOST a=b", "LOG_SEND_HOST", "a=b"},
                    LineCase{"BlankInsideValue", "LOG_SEND_HOST a b", "LOG_SEND_HOST", "a b"},
                    LineCase{"NonAsciiIsNotSpace", "K\xC2\xA0v", "K\xC2\xA0v", ""},
                    LineCase{"Empty", "", "", ""}, LineCase{"OnlyBlanks", "   \t", "", ""},
                    LineCase{"Comment", "# LOG_SEND_PORT 1", "", ""},
                    LineCase{"IndentedHashIsAKey", "  # not a comment", "#", "not a comment"},
                    LineCase{"StartsWithEquals", "=5396", "", "5396"}),
    [](const auto& info) { return info.param.name; });

// The minimum is written as -2147483647 - 1 because the literal 2147483648 does not fit in int, so
// writing -2147483648 would not give an int expression.
TEST(ParseInt, AcceptsSignedDecimalWithinInt) {
    const std::pair<std::string, int> accepted[] = {{"+7", 7},
                                                    {"-0", 0},
                                                    {"007", 7},
                                                    {"5395", 5395},
                                                    {"2147483647", 2147483647},
                                                    {"-2147483648", -2147483647 - 1}};
    for (const auto& [text, value] : accepted) {
        EXPECT_EQ(Kest::ParseInt(text), value) << text;
    }
}

// Each string must be refused with exactly "unable to cast value " followed by the input.
// Surrounding blanks, hex, exponents, decimals, a bare sign and values one past either int limit
// all fail.
TEST(ParseInt, RefusesEverythingElse) {
    for (const std::string text : {"", "+", "-", "0x10", "1e3", "2147483648", "-2147483649", "5 ", " 5",
                                   "5.0", "99999999999999999999999"}) {
        // ADD_FAILURE is reached only when nothing is thrown; an exception of another type escapes
        // the catch and fails the test instead.
        try {
            Kest::ParseInt(text);
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), "unable to cast value " + text);
        }
    }
}

// Only t, true, f and false count, in any mix of case. Digits, yes, empty text, a prefix or
// extension of true, and a leading blank must throw "invalid bool value " plus the input.
TEST(ParseBool, AcceptsTheWordsInAnyCase) {
    for (const std::string text : {"t", "T", "true", "TRUE", "tRuE"}) {
        EXPECT_TRUE(Kest::ParseBool(text)) << text;
    }
    for (const std::string text : {"f", "F", "false", "False", "FALSE"}) {
        EXPECT_FALSE(Kest::ParseBool(text)) << text;
    }
    for (const std::string text : {"1", "0", "yes", "", "tru", "truee", " true"}) {
        try {
            Kest::ParseBool(text);
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), "invalid bool value " + text);
        }
    }
}

// One row of the list table: either the expected entries or, when error is set, the exact what()
// text.
struct ListCase {
    const char* name;
    std::string value;
    std::vector<uint16_t> entries;
    const char* error; // null when the value parses
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const ListCase& c, std::ostream* out) {
    *out << c.name;
}

class HexList : public testing::TestWithParam<ListCase> {};

TEST_P(HexList, ParsesLikeA32BitStoul) {
    const ListCase& c = GetParam();
    if (c.error == nullptr) {
        EXPECT_EQ(Kest::ParseHexList(c.value), c.entries);
        return;
    }
    try {
        Kest::ParseHexList(c.value);
        ADD_FAILURE() << "accepted " << c.value;
    } catch (const std::runtime_error& error) {
        // EXPECT_STREQ compares the texts, not the pointers.
        EXPECT_STREQ(error.what(), c.error);
    }
}

// Pieces between commas are read as hexadecimal, with or without 0x or 0X, after leading
// whitespace, and only the low 16 bits are kept: 0x12345 gives 0x2345 and FFFFFFFF gives 0xFFFF. A
// minus wraps, so -1 gives 0xFFFF. Empty pieces are skipped, and text after the digits is ignored,
// so "0x" reads as 0 and "0x10zz" as 0x10. A piece with no digits throws, and "100000000", one
// past 32 bits, is out of range.
INSTANTIATE_TEST_SUITE_P(
    Cases, HexList,
    testing::Values(ListCase{"Default", "0x6252,0xB32C", {0x6252, 0xB32C}, nullptr},
                    ListCase{"EmptyPiecesSkipped", ",0x6252,,0xB32C,", {0x6252, 0xB32C}, nullptr},
                    ListCase{"Empty", "", {}, nullptr}, ListCase{"OnlyCommas", ",,", {}, nullptr},
                    ListCase{"NoPrefixUpperCase", "B32C,0X1f", {0xB32C, 0x1F}, nullptr},
                    ListCase{"LowSixteenBitsKept", "0x12345", {0x2345}, nullptr},
                    ListCase{"LargestValue", "FFFFFFFF", {0xFFFF}, nullptr},
                    ListCase{"LeadingSpaceAndTrailingRest", " \t0x10zz", {0x10}, nullptr},
                    ListCase{"PrefixWithoutDigitsIsZero", "0x", {0}, nullptr},
                    ListCase{"MinusWrapsAround", "-1,-0x10000", {0xFFFF, 0x0000}, nullptr},
                    ListCase{"NoDigits", "0x6252,zz", {}, "invalid stoul argument"},
                    ListCase{"OnlyBlank", " ", {}, "invalid stoul argument"},
                    ListCase{"OnlySign", "-", {}, "invalid stoul argument"},
                    ListCase{"Above32Bits", "100000000", {}, "stoul argument out of range"},
                    ListCase{"FarAbove32Bits", "0x1FFFFFFFFFFFFFFFFFFFF", {}, "stoul argument out of range"}),
    [](const auto& info) { return info.param.name; });

} // namespace
