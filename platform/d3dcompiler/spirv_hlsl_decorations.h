// glslang's HLSL reflection extensions in SPIR-V: the semantics are read from them, and then they are removed
// so that the Vulkan device needs no extension for them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kest::platform::d3dcompiler {

// The module without SPV_GOOGLE_hlsl_functionality1 and SPV_GOOGLE_user_type and their decorations.
std::vector<uint32_t> StripHlslDecorations(std::span<const uint32_t> module);

} // namespace kest::platform::d3dcompiler
