// A 128-byte EDID base block with a valid header and checksum, naming its monitor in one descriptor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct EdidOptions {
    std::string monitorName = "KEST VR"; // up to 13 characters
    int nameOffset = 72;                 // 54, 72, 90 or 108
    std::string maker = "KES";           // three letters A to Z
    uint16_t productCode = 0x0001;
};

// Empty, with the reason in error, when an option cannot be encoded.
std::vector<uint8_t> BuildEdid(const EdidOptions& options, std::string& error);
