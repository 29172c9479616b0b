/*
 * Checks EdidNamesMonitor against hand-built 128-byte EDID base blocks. The monitor-name
 * descriptor is placed in each of the four descriptor slots, with different paddings, wanted names
 * that differ only slightly, and data cut short before or after the slot. The cases come from
 * NameCases, and each test instance is named after its label. A separate table checks that
 * MonitorHardwareId takes the segment after "MONITOR\" up to the next backslash.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EdidMonitorName.h"

namespace Kest {
namespace {

// A base block with a monitor-name descriptor at `offset` whose 13 bytes are `text` as given.
std::vector<uint8_t> EdidWithName(size_t offset, const std::string& text, size_t length = 128) {
    // The descriptors are 18-byte slots at 54, 72, 90 and 108, and byte 3 of each is its tag. Only
    // the slot at `offset` gets 0xFC, and its name starts 5 bytes in, so a slot at 108 holds its
    // name in bytes 113 to 125. The resize happens after the name is written, so a shorter
    // `length` drops the slot along with everything after it.
    std::vector<uint8_t> edid(128, 0);
    for (size_t d : {54, 72, 90, 108}) {
        edid[d + 3] = 0x10; // dummy descriptors elsewhere
    }
    edid[offset + 3] = 0xFC;
    // No padding is added. The 8-byte "KEST VR\n" leaves the name's last 5 bytes at zero.
    std::copy(text.begin(), text.end(), edid.begin() + offset + 5);
    edid.resize(length);
    return edid;
}

struct NameCase {
    const char* label;
    std::vector<uint8_t> edid;
    std::string wanted;
    bool matches;
};

// GoogleTest prints parameters through PrintTo, so a failure shows the label instead of the EDID
// bytes.
void PrintTo(const NameCase& c, std::ostream* out) { *out << c.label; }

std::vector<NameCase> NameCases() {
    std::vector<uint8_t> timing = EdidWithName(54, "KEST VR\n     ");
    timing[54] = 0x3A; // a detailed timing's pixel clock: the same letters are not a name
    std::vector<uint8_t> otherTag = EdidWithName(54, "KEST VR\n     ");
    otherTag[57] = 0xFE; // unspecified text, not the monitor name
    // "KEST VR\n     " is 13 bytes: seven letters, a line feed and five blanks. A match ignores
    // that line feed and the trailing blanks but not NUL bytes, and it must be exact and
    // case-sensitive. The 53-byte block ends before slot 54. The 100-byte block holds slot 72
    // (bytes 72 to 89) in full but ends before slot 90 does (bytes 90 to 107).
    return {
        {"SlotAt54", EdidWithName(54, "KEST VR\n     "), "KEST VR", true},
        {"SlotAt72", EdidWithName(72, "KEST VR\n     "), "KEST VR", true},
        {"SlotAt90", EdidWithName(90, "KEST VR\n     "), "KEST VR", true},
        {"SlotAt108", EdidWithName(108, "KEST VR\n     "), "KEST VR", true},
        {"TrailingBlanksWithoutLineFeed", EdidWithName(72, "KEST VR      "), "KEST VR", true},
        {"ThirteenCharactersWhole", EdidWithName(72, "Toshiba-UH2D1"), "Toshiba-UH2D1", true},
        {"ThirteenCharactersNotAPrefix", EdidWithName(72, "Toshiba-UH2D1"), "Toshiba-UH2D", false},
        {"OtherCase", EdidWithName(72, "KEST VR\n     "), "kest vr", false},
        {"WantedWithTrailingBlank", EdidWithName(72, "KEST VR\n     "), "KEST VR ", false},
        {"WantedIsAPrefix", EdidWithName(72, "KEST VR\n     "), "KEST", false},
        {"DetailedTiming", timing, "KEST VR", false},
        {"OtherTag", otherTag, "KEST VR", false},
        {"NulPaddingStaysInTheName", EdidWithName(72, std::string("KEST VR\0\0\0\0\0\0", 13)), "KEST VR",
         false},
        {"NoData", EdidWithName(72, "KEST VR\n", 0), "KEST VR", false},
        {"TenBytes", EdidWithName(72, "KEST VR\n", 10), "KEST VR", false},
        {"FiftyThreeBytes", EdidWithName(54, "KEST VR\n", 53), "KEST VR", false},
        {"HundredBytesReachSlot72", EdidWithName(72, "KEST VR\n", 100), "KEST VR", true},
        {"HundredBytesMissSlot90", EdidWithName(90, "KEST VR\n", 100), "KEST VR", false},
    };
}

class EdidName : public testing::TestWithParam<NameCase> {};

TEST_P(EdidName, Matches) {
    const NameCase& c = GetParam();
    EXPECT_EQ(EdidNamesMonitor(c.edid.data(), c.edid.size(), c.wanted), c.matches);
}

// The label becomes the test's name, so labels must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, EdidName, testing::ValuesIn(NameCases()),
                         [](const testing::TestParamInfo<NameCase>& info) {
                             return std::string(info.param.label);
                         });

// The id starts at index 8, just after "MONITOR\", and runs to the next backslash, or to the end
// of the string if there is none.
TEST(MonitorHardwareId, TakesTheModelBetweenTheBackslashes) {
    const struct {
        std::wstring deviceId;
        std::wstring hardwareId;
    } cases[] = {
        {L"MONITOR\\KES0001\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0001", L"KES0001"},
        {L"MONITOR\\KES0001", L"KES0001"},
        {L"MONITOR\\Default_Monitor\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0000", L"Default_Monitor"},
        {L"MONITOR\\\\X\\Y", L"\\X"}, // a backslash at index 8 is part of the id; the search starts at 9
        {L"MONITOR\\", L""},          // eight characters: too short to hold an id
        {L"", L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MonitorHardwareId(c.deviceId), c.hardwareId);
    }
}

} // namespace
} // namespace Kest
