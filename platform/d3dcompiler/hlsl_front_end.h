// One HLSL entry point through glslang: parse, link, map registers to bindings and emit SPIR-V for
// Vulkan 1.3.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kest_platform/shader_bytecode.h"

namespace kest::platform::d3dcompiler {

struct HlslCompileRequest {
    std::string_view source;
    std::string sourceName; // names the source in messages; may be empty
    std::string preamble;   // #define lines of the caller's macros
    std::string entryPoint;
    ShaderStage stage = ShaderStage::Vertex;
};

struct HlslCompileResult {
    bool succeeded = false;
    // Diagnostics as the caller receives them, without those Direct3D's compiler does not give for the same
    // text.
    std::string diagnostics;
    // Every declared stage input, with glslang's user-semantic decorations (before dead inputs are dropped).
    std::vector<uint32_t> interfaceModule;
    // The legalised module, still with the user-semantic decorations.
    std::vector<uint32_t> module;
};

// Safe to call from several threads; glslang runs one compilation at a time.
HlslCompileResult CompileHlsl(const HlslCompileRequest& request);

} // namespace kest::platform::d3dcompiler
