// Walking a SPIR-V module instruction by instruction.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kest::platform::d3dcompiler {

inline constexpr size_t kSpirvHeaderWords = 5;

struct SpirvInstruction {
    uint32_t opcode;
    std::span<const uint32_t> operands; // the words after the opcode word
    std::span<const uint32_t> words;    // the whole instruction
};

// Calls visit(instruction) for every instruction after the header; false when the module is not whole.
template <typename Visit>
bool ForEachSpirvInstruction(std::span<const uint32_t> module, Visit&& visit) {
    if (module.size() < kSpirvHeaderWords || module[0] != 0x07230203u) {
        return false;
    }
    size_t at = kSpirvHeaderWords;
    while (at < module.size()) {
        const uint32_t wordCount = module[at] >> 16;
        if (wordCount == 0 || wordCount > module.size() - at) {
            return false;
        }
        const auto words = module.subspan(at, wordCount);
        visit(SpirvInstruction{module[at] & 0xFFFFu, words.subspan(1), words});
        at += wordCount;
    }
    return true;
}

// The literal string that starts at words[0] (bytes in little-endian word order, zero-terminated).
inline std::string SpirvLiteralString(std::span<const uint32_t> words) {
    std::string text;
    for (uint32_t word : words) {
        for (int byte = 0; byte < 4; ++byte) {
            const char c = static_cast<char>((word >> (8 * byte)) & 0xFFu);
            if (c == '\0') {
                return text;
            }
            text.push_back(c);
        }
    }
    return text;
}

} // namespace kest::platform::d3dcompiler
