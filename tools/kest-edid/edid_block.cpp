/*
 * Validates EdidOptions, then fills a 128-byte EDID base block; a refused option returns an empty
 * vector with only error set. Every descriptor slot first gets a dummy tag, then the slot at
 * nameOffset is rewritten with the monitor name tag 0xFC and the text. The checksum is computed
 * last, once every other byte is final.
 */
#include "edid_block.h"

#include <algorithm>
#include <numeric>

namespace {

constexpr uint8_t HEADER[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
constexpr int DESCRIPTOR_OFFSETS[] = {54, 72, 90, 108};

// A display descriptor: zero pixel clock, then the tag at byte 3.
void WriteDescriptor(std::vector<uint8_t>& edid, int offset, uint8_t tag) {
    std::fill(edid.begin() + offset, edid.begin() + offset + 18, 0);
    edid[offset + 3] = tag;
}

} // namespace

std::vector<uint8_t> BuildEdid(const EdidOptions& options, std::string& error) {
    if (options.monitorName.size() > 13) {
        error = "the monitor name has more than 13 characters";
        return {};
    }
    if (std::find(std::begin(DESCRIPTOR_OFFSETS), std::end(DESCRIPTOR_OFFSETS), options.nameOffset) ==
        std::end(DESCRIPTOR_OFFSETS)) {
        error = "the name's descriptor offset is not 54, 72, 90 or 108";
        return {};
    }
    if (options.maker.size() != 3 || !std::all_of(options.maker.begin(), options.maker.end(),
                                                  [](char c) { return c >= 'A' && c <= 'Z'; })) {
        error = "the maker is not three letters A to Z";
        return {};
    }

    std::vector<uint8_t> edid(128, 0);
    std::copy(std::begin(HEADER), std::end(HEADER), edid.begin());
    // Each letter becomes 1 to 26 in five bits, stored big-endian: "KES" gives 11<<10 | 5<<5 | 19
    // = 0x2CB3, so byte 8 is 0x2C and byte 9 is 0xB3. The product code below goes in
    // little-endian.
    const unsigned maker = ((options.maker[0] - 'A' + 1) << 10) | ((options.maker[1] - 'A' + 1) << 5) |
                           (options.maker[2] - 'A' + 1);
    edid[8] = static_cast<uint8_t>(maker >> 8);
    edid[9] = static_cast<uint8_t>(maker);
    edid[10] = static_cast<uint8_t>(options.productCode);
    edid[11] = static_cast<uint8_t>(options.productCode >> 8);
    edid[16] = 1;  // week of manufacture
    edid[17] = 36; // 2026
    edid[18] = 1;  // EDID 1.4
    edid[19] = 4;
    edid[20] = 0xA5; // digital input, 8 bits per colour, DisplayPort
    for (int offset : DESCRIPTOR_OFFSETS) {
        WriteDescriptor(edid, offset, 0x10); // dummy descriptor
    }
    WriteDescriptor(edid, options.nameOffset, 0xFC);
    // The name text ends with a line feed when shorter than 13 bytes and is padded with blanks.
    std::string text = options.monitorName;
    if (text.size() < 13) {
        text += '\n';
    }
    // The default "KEST VR" becomes "KEST VR", a line feed and five blanks; a 13-character name
    // gets no line feed.
    text.resize(13, ' ');
    std::copy(text.begin(), text.end(), edid.begin() + options.nameOffset + 5);
    // Makes all 128 bytes sum to 0 mod 256: a partial sum of 0x37 gives 0xC9, and a sum already
    // divisible by 256 gives 256, which the cast turns into 0.
    edid[127] = static_cast<uint8_t>(256 - std::accumulate(edid.begin(), edid.begin() + 127, 0u) % 256);
    return edid;
}
