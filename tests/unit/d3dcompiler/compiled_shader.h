// Test helpers: compiling with D3DCompile and looking into the resulting bytecode's SPIR-V.
#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <spirv-tools/libspirv.hpp>

#include "d3dcompiler.h"
#include "kest_platform/shader_bytecode.h"

namespace kest::test {

// Holds the outcome of one compile. The caller owns code and must Release it. messages is a copy
// of the blob's text, and hasMessages records whether a blob came back at all, separately from
// whether its text was empty.
struct Compilation {
    HRESULT hr = E_FAIL;
    ID3DBlob* code = nullptr;
    std::string messages;
    bool hasMessages = false;
};

// length is passed through unchanged, so it may run past source.size() only where the caller knows
// those bytes are readable, such as a literal's closing zero.
inline Compilation Compile(std::string_view source, const char* entry, const char* profile, size_t length) {
    Compilation result;
    ID3DBlob* messages = nullptr;
    result.hr = D3DCompile(source.data(), length, nullptr, nullptr, nullptr, entry, profile, 0, 0,
                           &result.code, &messages);
    if (messages != nullptr) {
        result.hasMessages = true;
        const auto* text = static_cast<const char*>(messages->GetBufferPointer());
        const size_t size = messages->GetBufferSize();
        EXPECT_GT(size, 0u);
        // The blob must be non-empty and end in a zero. assign then copies up to the first zero,
        // and the blob is released, leaving only the copy.
        EXPECT_EQ(text[size - 1], '\0') << "message text is zero-terminated";
        result.messages.assign(text);
        messages->Release();
    }
    return result;
}

// As the system hands its sources over: the length counts the terminating zero.
inline Compilation Compile(std::string_view source, const char* entry, const char* profile) {
    return Compile(source, entry, profile, source.size() + 1);
}

inline platform::ShaderBytecode Parse(ID3DBlob* code) {
    platform::ShaderBytecode bytecode;
    // A failed parse is recorded as a test failure, and a default-constructed bytecode is
    // returned.
    EXPECT_TRUE(platform::ParseShaderBytecode(code->GetBufferPointer(), code->GetBufferSize(), bytecode));
    return bytecode;
}

inline std::string Disassemble(const platform::ShaderBytecode& bytecode) {
    spvtools::SpirvTools tools(SPV_ENV_VULKAN_1_3);
    std::string text;
    // Friendly names and no header produce the "OpDecorate %name ..." lines the decoration helpers
    // search for.
    EXPECT_TRUE(
        tools.Disassemble(bytecode.spirv, &text,
                          SPV_BINARY_TO_TEXT_OPTION_FRIENDLY_NAMES | SPV_BINARY_TO_TEXT_OPTION_NO_HEADER));
    return text;
}

inline bool ValidForVulkan13(const platform::ShaderBytecode& bytecode, std::string& messages) {
    spvtools::SpirvTools tools(SPV_ENV_VULKAN_1_3);
    tools.SetMessageConsumer(
        [&](spv_message_level_t, const char*, const spv_position_t&, const char* message) {
            messages += message;
            messages += '\n';
        });
    return tools.Validate(bytecode.spirv);
}

// The integer N of "OpDecorate %<variable> <decoration> N", or -1.
inline long DecorationOfNamedVariable(const std::string& disassembly, const std::string& variable,
                                      const std::string& decoration) {
    const std::string prefix = "OpDecorate %" + variable + " " + decoration + " ";
    const size_t at = disassembly.find(prefix);
    if (at == std::string::npos) {
        return -1;
    }
    // Only the first match is used, and stol reads the leading digits; for example, "OpDecorate
    // %tex Binding 3\n..." gives 3.
    return std::stol(disassembly.substr(at + prefix.size()));
}

// The same, for the variable whose pointer type's friendly name is pointerType
// (e.g. "_ptr_Uniform_CameraConstantsBuffer"): glslang leaves constant-buffer variables nameless.
inline long DecorationOfVariableOfType(const std::string& disassembly, const std::string& pointerType,
                                       const std::string& decoration) {
    const size_t at = disassembly.find(" = OpVariable %" + pointerType + " ");
    if (at == std::string::npos) {
        return -1;
    }
    const size_t lineStart = disassembly.rfind('\n', at) + 1; // npos + 1 == 0 on the first line
    const std::string id = disassembly.substr(lineStart, at - lineStart);
    // The id runs from the start of the line to " = ", for example "%12". Dropping its '%' gives
    // the name DecorationOfNamedVariable searches for, and an id too short to hold a name gives
    // -1.
    return id.size() > 1 ? DecorationOfNamedVariable(disassembly, id.substr(1), decoration) : -1;
}

} // namespace kest::test
