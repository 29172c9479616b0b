// The vertex input signature, read from a vertex shader's SPIR-V that still carries glslang's user-semantic
// decorations.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kest_platform/shader_bytecode.h"

namespace kest::platform::d3dcompiler {

// "TEXCOORD1" -> ("TEXCOORD", 1), "position" -> ("POSITION", 0): upper-cased, the trailing digits are the
// index. False when the name is empty, has no letters before its digits, does not fit the signature or the
// index overflows.
bool SplitSemantic(std::string_view semantic, std::string& name, uint32_t& index);

// Every stage input of the vertex entry point that the input assembler feeds, in location order: all but the
// built-ins (SV_VertexID, SV_InstanceID). An SV_Position input is an ordinary input of a vertex shader. False
// with a message when an input cannot be described.
bool ReadVertexInputs(std::span<const uint32_t> module, std::vector<ShaderSignatureElement>& inputs,
                      std::string& error);

} // namespace kest::platform::d3dcompiler
