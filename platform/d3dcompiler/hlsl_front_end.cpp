#include "hlsl_front_end.h"

#include <array>
#include <climits>
#include <mutex>

#include <glslang/MachineIndependent/localintermediate.h>
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

namespace kest::platform::d3dcompiler {
namespace {

// glslang warns about HLSL that Direct3D's compiler takes silently for the shader-model 4 and 5 profiles:
// sampler-state blocks on a SamplerState declaration are effect-framework syntax that the compiler ignores.
constexpr std::array kIgnoredWarnings = {
    std::string_view("'immediate sampler state' : unimplemented"),
};

// glslang keeps process-wide state (symbol tables, its pool allocator set-up) that is not safe to enter from
// several threads at once; compilations are rare, so they simply take turns.
std::mutex& GlslangMutex() {
    static std::mutex mutex;
    return mutex;
}

void InitialiseGlslangOnce() {
    static const bool initialised = glslang::InitializeProcess();
    (void)initialised;
}

bool IsIgnored(std::string_view line) {
    if (!line.starts_with("WARNING:")) {
        return false;
    }
    for (std::string_view ignored : kIgnoredWarnings) {
        if (line.find(ignored) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

// Appends the log's lines, without empty lines and the warnings Direct3D's compiler would not give.
void AppendLog(std::string_view log, std::string& diagnostics) {
    while (!log.empty()) {
        const size_t end = log.find('\n');
        std::string_view line = log.substr(0, end);
        log = end == std::string_view::npos ? std::string_view() : log.substr(end + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
            line.remove_suffix(1);
        }
        if (!line.empty() && !IsIgnored(line)) {
            diagnostics.append(line);
            diagnostics.push_back('\n');
        }
    }
}

void ConfigureShader(glslang::TShader& shader, EShLanguage language, const HlslCompileRequest& request) {
    shader.setPreamble(request.preamble.c_str());
    shader.setEntryPoint(request.entryPoint.c_str());
    shader.setSourceEntryPoint(request.entryPoint.c_str());
    shader.setEnvInput(glslang::EShSourceHlsl, language, glslang::EShClientVulkan, 100);
    shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_3);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_6);
    // Keeps each input's semantic in the module, where the vertex input signature is read from.
    shader.setEnvTargetHlslFunctionality1();
    // Registers bN, sN and tN each get their own binding range; unregistered resources that the entry point
    // uses take the free registers in declaration order, as Direct3D's compiler assigns them.
    shader.setHlslIoMapping(true);
    shader.setAutoMapBindings(true);
    shader.setAutoMapLocations(true);
    shader.setShiftBinding(glslang::EResUbo, kConstantBufferBindingBase);
    shader.setShiftBinding(glslang::EResSampler, kSamplerBindingBase);
    shader.setShiftBinding(glslang::EResTexture, kTextureBindingBase);
}

} // namespace

HlslCompileResult CompileHlsl(const HlslCompileRequest& request) {
    HlslCompileResult result;
    if (request.source.size() > static_cast<size_t>(INT_MAX)) {
        result.diagnostics = "error: the source is too long\n";
        return result;
    }

    std::lock_guard lock(GlslangMutex());
    InitialiseGlslangOnce();

    const EShLanguage language = request.stage == ShaderStage::Vertex ? EShLangVertex : EShLangFragment;
    // Constant buffers keep Direct3D's packing (EShMsgHlslOffsets), which is what the CPU side writes; the
    // matrices keep HLSL's default column-major packing.
    const auto messages =
        static_cast<EShMessages>(EShMsgReadHlsl | EShMsgSpvRules | EShMsgVulkanRules | EShMsgHlslOffsets);

    glslang::TShader shader(language);
    const char* text = request.source.data();
    const int length = static_cast<int>(request.source.size());
    const char* name = request.sourceName.empty() ? nullptr : request.sourceName.c_str();
    shader.setStringsWithLengthsAndNames(&text, &length, &name, 1);
    ConfigureShader(shader, language, request);

    const bool parsed = shader.parse(GetDefaultResources(), 100, false, messages);
    AppendLog(shader.getInfoLog(), result.diagnostics);
    if (!parsed) {
        return result;
    }
    // glslang only warns when linking a stage without its entry point; Direct3D's compiler rejects the
    // source.
    if (shader.getIntermediate() == nullptr || shader.getIntermediate()->getNumEntryPoints() < 1) {
        result.diagnostics += (name != nullptr ? request.sourceName + ": " : std::string()) +
                              "error: entry point '" + request.entryPoint + "' not found\n";
        return result;
    }

    glslang::TProgram program;
    program.addShader(&shader);
    const bool linked = program.link(messages);
    const bool mapped = linked && program.mapIO();
    AppendLog(program.getInfoLog(), result.diagnostics);
    glslang::TIntermediate* intermediate = program.getIntermediate(language);
    if (!linked || !mapped || intermediate == nullptr) {
        if (result.diagnostics.empty()) {
            result.diagnostics = "error: linking the shader failed\n";
        }
        return result;
    }

    spv::SpvBuildLogger logger;
    glslang::SpvOptions options;
    options.disableOptimizer = true;
    glslang::GlslangToSpv(*intermediate, result.interfaceModule, &logger, &options);
    // For HLSL the optimiser legalises the module for Vulkan (opaque locals, resource copies) and drops dead
    // code.
    options.disableOptimizer = false;
    glslang::GlslangToSpv(*intermediate, result.module, &logger, &options);
    AppendLog(logger.getAllMessages(), result.diagnostics);

    result.succeeded = !result.module.empty() && !result.interfaceModule.empty();
    if (!result.succeeded) {
        result.diagnostics += "error: no SPIR-V was generated\n";
    }
    return result;
}

} // namespace kest::platform::d3dcompiler
