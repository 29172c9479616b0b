// Layer-internal: the layer's shader "bytecode", as D3DCompile produces it and the device's Create*Shader and
// CreateInputLayout read it: a header, the vertex input signature, then the SPIR-V module.
//
// Register classes map to Vulkan bindings in descriptor set 0: constant buffer bN to binding
// kConstantBufferBindingBase + N, sampler sN to kSamplerBindingBase + N, texture tN to kTextureBindingBase + N.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace kest::platform {

inline constexpr uint32_t kShaderBytecodeMagic = 0x5653454B; // "KESV"
inline constexpr uint32_t kShaderBytecodeVersion = 1;

inline constexpr uint32_t kConstantBufferBindingBase = 0; // b0..b13
inline constexpr uint32_t kSamplerBindingBase = 16;       // s0..s15
inline constexpr uint32_t kTextureBindingBase = 32;       // t0..t127

enum class ShaderStage : uint32_t { Vertex = 0, Pixel = 1 };

struct ShaderSignatureElement {
    char semanticName[32]; // as written in the source, upper-cased, zero-terminated ("TEXCOORD")
    uint32_t semanticIndex;
    uint32_t location;       // the SPIR-V Location of the stage input
    uint32_t componentType;  // D3D_REGISTER_COMPONENT_TYPE
    uint32_t componentCount; // 1 to 4
};
static_assert(sizeof(ShaderSignatureElement) == 48);

struct ShaderBytecodeHeader {
    uint32_t magic;
    uint32_t version;
    uint32_t stage; // ShaderStage
    uint32_t inputCount;
    uint32_t spirvWordCount;
    char entryPoint[64]; // the SPIR-V entry point's name, zero-terminated
};
static_assert(sizeof(ShaderBytecodeHeader) == 84);

struct ShaderBytecode {
    ShaderStage stage = ShaderStage::Vertex;
    std::string entryPoint;
    std::vector<ShaderSignatureElement> inputs; // vertex shaders only; empty for pixel shaders
    std::vector<uint32_t> spirv;
};

inline std::vector<uint8_t> SerializeShaderBytecode(const ShaderBytecode& shader) {
    ShaderBytecodeHeader header{};
    header.magic = kShaderBytecodeMagic;
    header.version = kShaderBytecodeVersion;
    header.stage = static_cast<uint32_t>(shader.stage);
    header.inputCount = static_cast<uint32_t>(shader.inputs.size());
    header.spirvWordCount = static_cast<uint32_t>(shader.spirv.size());
    std::strncpy(header.entryPoint, shader.entryPoint.c_str(), sizeof(header.entryPoint) - 1);

    const size_t inputBytes = shader.inputs.size() * sizeof(ShaderSignatureElement);
    const size_t spirvBytes = shader.spirv.size() * sizeof(uint32_t);
    std::vector<uint8_t> bytes(sizeof(header) + inputBytes + spirvBytes);
    std::memcpy(bytes.data(), &header, sizeof(header));
    if (inputBytes != 0) {
        std::memcpy(bytes.data() + sizeof(header), shader.inputs.data(), inputBytes);
    }
    if (spirvBytes != 0) {
        std::memcpy(bytes.data() + sizeof(header) + inputBytes, shader.spirv.data(), spirvBytes);
    }
    return bytes;
}

// Reads bytecode handed to the device; false for anything that is not whole, well-formed bytecode.
inline bool ParseShaderBytecode(const void* data, size_t size, ShaderBytecode& out) {
    if (data == nullptr || size < sizeof(ShaderBytecodeHeader)) {
        return false;
    }
    ShaderBytecodeHeader header;
    std::memcpy(&header, data, sizeof(header));
    if (header.magic != kShaderBytecodeMagic || header.version != kShaderBytecodeVersion || header.stage > 1 ||
        header.entryPoint[sizeof(header.entryPoint) - 1] != '\0') {
        return false;
    }
    const uint64_t inputBytes = uint64_t(header.inputCount) * sizeof(ShaderSignatureElement);
    const uint64_t spirvBytes = uint64_t(header.spirvWordCount) * sizeof(uint32_t);
    if (sizeof(header) + inputBytes + spirvBytes != size || header.spirvWordCount == 0) {
        return false;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    out.stage = static_cast<ShaderStage>(header.stage);
    out.entryPoint = header.entryPoint;
    out.inputs.resize(header.inputCount);
    if (inputBytes != 0) {
        std::memcpy(out.inputs.data(), bytes + sizeof(header), inputBytes);
    }
    out.spirv.resize(header.spirvWordCount);
    std::memcpy(out.spirv.data(), bytes + sizeof(header) + inputBytes, spirvBytes);
    for (auto& input : out.inputs) {
        input.semanticName[sizeof(input.semanticName) - 1] = '\0';
    }
    return true;
}

} // namespace kest::platform
