/*
 * D3DCompile checks its arguments, profile, entry point and flags, then gives the source and a
 * macro preamble to the glslang front end. For vertex shaders it reads the input signature from
 * the unoptimised interface module. It then strips the HLSL-only decorations from the optimised
 * module, validates the result for Vulkan 1.3 and serialises it into the layer's bytecode blob.
 * CompileOutputs nulls both out-pointers first; every exit that goes through Finish or Succeed
 * also hands the diagnostics to the caller.
 */
#include <cstring>
#include <string>
#include <string_view>

#include <spirv-tools/libspirv.hpp>

#include "blob.h"
#include "d3dcompiler.h"
#include "hlsl_front_end.h"
#include "spirv_hlsl_decorations.h"
#include "spirv_vertex_inputs.h"

namespace kest::platform::d3dcompiler {
namespace {

// Any other bit in Flags1, or any bit in Flags2, fails with E_INVALIDARG. Of the accepted flags,
// only D3DCOMPILE_WARNINGS_ARE_ERRORS changes the outcome here.
constexpr UINT kAcceptedFlags1 = D3DCOMPILE_DEBUG | D3DCOMPILE_SKIP_VALIDATION |
                                 D3DCOMPILE_SKIP_OPTIMIZATION | D3DCOMPILE_PACK_MATRIX_COLUMN_MAJOR |
                                 D3DCOMPILE_ENABLE_STRICTNESS | D3DCOMPILE_OPTIMIZATION_LEVEL2 |
                                 D3DCOMPILE_WARNINGS_ARE_ERRORS;

bool StageForProfile(std::string_view profile, ShaderStage& stage) {
    // The 4_0 level_9 profiles compile as 4_0: the layer's bytecode has no separate down-level form.
    if (profile == "vs_4_0" || profile == "vs_5_0" || profile == "vs_4_0_level_9_1") {
        stage = ShaderStage::Vertex;
        return true;
    }
    if (profile == "ps_4_0" || profile == "ps_5_0" || profile == "ps_4_0_level_9_1") {
        stage = ShaderStage::Pixel;
        return true;
    }
    return false;
}

// The macro array ends at the first entry with a null Name, and a null array gives an empty
// preamble. For example, {"FOO", null}, {"N", "4"}, {null} gives "#define FOO 1\n#define N 4\n": a
// null Definition defines the macro as 1.
std::string Preamble(const D3D_SHADER_MACRO* defines) {
    std::string preamble;
    for (; defines != nullptr && defines->Name != nullptr; ++defines) {
        preamble += "#define ";
        preamble += defines->Name;
        preamble += ' ';
        preamble += defines->Definition != nullptr ? defines->Definition : "1";
        preamble += '\n';
    }
    return preamble;
}

// The text up to its first zero byte: callers' lengths count the terminating zero.
std::string_view SourceText(LPCVOID data, SIZE_T size) {
    const auto* text = static_cast<const char*>(data);
    const void* zero = std::memchr(text, '\0', size);
    // For example, the 6 bytes "abc\0xy" give "abc". Without a zero byte, all size bytes are
    // taken.
    return {text, zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - text) : size};
}

// Catches anything glslang emits that a Vulkan 1.3 device would refuse, before it reaches the device.
bool ValidateModule(const std::vector<uint32_t>& module, std::string& diagnostics) {
    spvtools::SpirvTools tools(SPV_ENV_VULKAN_1_3);
    std::string messages;
    // Messages of every level are collected, but they reach the diagnostics only when validation
    // fails.
    tools.SetMessageConsumer(
        [&](spv_message_level_t, const char*, const spv_position_t&, const char* message) {
            messages += message;
            messages += '\n';
        });
    if (tools.Validate(module)) {
        return true;
    }
    diagnostics += "error: internal compiler error: the generated SPIR-V is invalid: " + messages;
    return false;
}

class CompileOutputs {
public:
    // The out-pointers are nulled up front, so a caller never keeps stale pointers after any
    // failure.
    CompileOutputs(ID3DBlob** code, ID3DBlob** messages) : code_(code), messages_(messages) {
        if (code_ != nullptr) {
            *code_ = nullptr;
        }
        if (messages_ != nullptr) {
            *messages_ = nullptr;
        }
    }

    // Hands out the diagnostics (when any) and returns hr.
    HRESULT Finish(HRESULT hr, std::string_view diagnostics) {
        // A null messages pointer or empty diagnostics gives no blob. A failed CreateTextBlob
        // leaves the pointer null and does not change hr.
        if (messages_ != nullptr && !diagnostics.empty()) {
            *messages_ = CreateTextBlob(diagnostics);
        }
        return hr;
    }

    HRESULT Succeed(const ShaderBytecode& shader, std::string_view diagnostics) {
        // code_ is non-null here, because D3DCompile rejects a null ppCode before any compilation.
        // When the code blob cannot be made, E_OUTOFMEMORY returns without a message blob.
        const std::vector<uint8_t> bytes = SerializeShaderBytecode(shader);
        *code_ = CreateBlob(bytes.data(), bytes.size());
        if (*code_ == nullptr) {
            return E_OUTOFMEMORY;
        }
        return Finish(S_OK, diagnostics);
    }

private:
    ID3DBlob** code_;
    ID3DBlob** messages_;
};

} // namespace
} // namespace kest::platform::d3dcompiler

HRESULT D3DCompile(LPCVOID pSrcData, SIZE_T SrcDataSize, LPCSTR pSourceName, const D3D_SHADER_MACRO* pDefines,
                   ID3DInclude* pInclude, LPCSTR pEntrypoint, LPCSTR pTarget, UINT Flags1, UINT Flags2,
                   ID3DBlob** ppCode, ID3DBlob** ppErrorMsgs) {
    using namespace kest::platform;
    using namespace kest::platform::d3dcompiler;
    CompileOutputs outputs(ppCode, ppErrorMsgs);

    // A null source is accepted only with a size of zero, and it compiles as empty text.
    if (ppCode == nullptr || (pSrcData == nullptr && SrcDataSize != 0)) {
        return outputs.Finish(E_INVALIDARG, "error: no source or no place for the code\n");
    }
    ShaderStage stage = ShaderStage::Vertex;
    if (pTarget == nullptr || !StageForProfile(pTarget, stage)) {
        return outputs.Finish(E_INVALIDARG, "error: unsupported target profile '" +
                                                std::string(pTarget != nullptr ? pTarget : "") + "'\n");
    }
    // The name must fit in the header's entryPoint field together with its terminating zero, so a
    // length equal to the field size is already rejected.
    if (pEntrypoint == nullptr || *pEntrypoint == '\0' ||
        std::strlen(pEntrypoint) >= sizeof(ShaderBytecodeHeader::entryPoint)) {
        return outputs.Finish(E_INVALIDARG, "error: the entry point name is missing or too long\n");
    }
    if ((Flags1 & ~kAcceptedFlags1) != 0 || Flags2 != 0) {
        return outputs.Finish(E_INVALIDARG, "error: unsupported compile flags\n");
    }
    if (pInclude != nullptr) {
        return outputs.Finish(E_NOTIMPL, "error: include handlers are not supported\n");
    }

    HlslCompileRequest request;
    request.source = pSrcData != nullptr ? SourceText(pSrcData, SrcDataSize) : std::string_view();
    request.sourceName = pSourceName != nullptr ? pSourceName : "";
    request.preamble = Preamble(pDefines);
    request.entryPoint = pEntrypoint;
    request.stage = stage;
    HlslCompileResult compiled = CompileHlsl(request);
    std::string diagnostics = std::move(compiled.diagnostics);
    if (!compiled.succeeded) {
        // When glslang fails without saying why, a generic line is given, so the caller still
        // receives a message blob.
        return outputs.Finish(E_FAIL, diagnostics.empty() ? "error: compilation failed\n" : diagnostics);
    }
    // Checked only after a successful compile. Any remaining diagnostic line fails the call;
    // warnings the front end filters out do not count.
    if ((Flags1 & D3DCOMPILE_WARNINGS_ARE_ERRORS) != 0 && !diagnostics.empty()) {
        return outputs.Finish(E_FAIL, diagnostics);
    }

    ShaderBytecode shader;
    shader.stage = stage;
    shader.entryPoint = pEntrypoint;
    std::string error;
    // The input signature comes from the unoptimised interface module, because the optimised
    // module has already dropped the inputs the shader never reads.
    if (stage == ShaderStage::Vertex && !ReadVertexInputs(compiled.interfaceModule, shader.inputs, error)) {
        return outputs.Finish(E_FAIL, diagnostics + error + "\n");
    }
    // Stripping comes after the inputs are read, since the user-semantic decorations are where the
    // signature comes from. Validation runs on the stripped module that is stored.
    shader.spirv = StripHlslDecorations(compiled.module);
    if (!ValidateModule(shader.spirv, diagnostics)) {
        return outputs.Finish(E_FAIL, diagnostics);
    }
    // A successful compile still hands any warnings back through the message blob.
    return outputs.Succeed(shader, diagnostics);
}
