/*
 * Copies a SPIR-V module instruction by instruction. It drops the extension declarations and
 * decorations that glslang emits for HLSL reflection: user semantics, user types and counter
 * buffers. Every other instruction is kept in its order.
 */
#include "spirv_hlsl_decorations.h"

#include <glslang/SPIRV/spirv.hpp>

#include "spirv_words.h"

namespace kest::platform::d3dcompiler {
namespace {

bool IsHlslDecoration(uint32_t decoration) {
    return decoration == spv::DecorationUserSemantic || decoration == spv::DecorationUserTypeGOOGLE ||
           decoration == spv::DecorationHlslCounterBufferGOOGLE;
}

// Member decorations carry the member index before the decoration, so the decoration is operand 2
// there and operand 1 otherwise. The size checks keep short instructions from being read past
// their end.
bool IsHlslReflection(const SpirvInstruction& instruction) {
    const auto& operands = instruction.operands;
    switch (instruction.opcode) {
    case spv::OpExtension: {
        const std::string name = SpirvLiteralString(operands);
        return name == "SPV_GOOGLE_hlsl_functionality1" || name == "SPV_GOOGLE_user_type";
    }
    case spv::OpDecorateString:
    case spv::OpDecorateId:
        return operands.size() >= 2 && IsHlslDecoration(operands[1]);
    case spv::OpMemberDecorateString:
        return operands.size() >= 3 && IsHlslDecoration(operands[2]);
    default:
        return false;
    }
}

} // namespace

std::vector<uint32_t> StripHlslDecorations(std::span<const uint32_t> module) {
    // The header words are copied as they are; a module shorter than the header copies only what
    // it has.
    std::vector<uint32_t> stripped(module.begin(),
                                   module.begin() + std::min(module.size(), kSpirvHeaderWords));
    const bool whole = ForEachSpirvInstruction(module, [&](const SpirvInstruction& instruction) {
        if (!IsHlslReflection(instruction)) {
            stripped.insert(stripped.end(), instruction.words.begin(), instruction.words.end());
        }
    });
    // When the module cannot be walked to its end, it is returned unchanged rather than as a
    // partial copy.
    if (!whole) {
        return {module.begin(), module.end()};
    }
    return stripped;
}

} // namespace kest::platform::d3dcompiler
