/*
 * Tests D3DCompile. A table of sources, entry points and profiles gives, for each row, whether
 * compilation succeeds, whether a message blob comes back and what the messages must name. Any
 * bytecode produced is parsed and its SPIR-V checked against Vulkan 1.3. Further tests cover how
 * the length and embedded zeros bound the source, argument and flag rejection, macros, and
 * warnings as errors. Each test releases every blob it received.
 */
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "compiled_shader.h"

namespace kest::test {
namespace {

constexpr std::string_view kPixelShader = "float4 PShader() : SV_Target { return float4(1, 0, 0, 1); }";

// One table row. succeeds and hasMessage are checked independently, so a row for a warning has
// both true.
struct DiagnosticCase {
    const char* what;
    std::string source;
    const char* entry;
    const char* profile;
    bool succeeds;
    bool hasMessage;
    const char* messageMentions; // nullptr: nothing to look for
};

// GoogleTest uses this overload to print a parameter, so failures show the row's label instead of
// raw bytes.
void PrintTo(const DiagnosticCase& c, std::ostream* out) {
    *out << c.what;
}

class CompileDiagnostics : public testing::TestWithParam<DiagnosticCase> {};

TEST_P(CompileDiagnostics, GiveCodeOnlyWithoutErrorsAndReportEveryDiagnostic) {
    const DiagnosticCase& c = GetParam();
    Compilation result = Compile(c.source, c.entry, c.profile);
    // On a wrong outcome, the result code is printed in hex with the messages.
    EXPECT_EQ(SUCCEEDED(result.hr), c.succeeds) << std::hex << result.hr << " " << result.messages;
    // Code must come back exactly when compilation succeeds; a failed compile may not leave a blob
    // behind.
    EXPECT_EQ(result.code != nullptr, c.succeeds);
    EXPECT_EQ(result.hasMessages, c.hasMessage) << result.messages;
    if (c.hasMessage) {
        EXPECT_FALSE(result.messages.empty());
    }
    if (c.messageMentions != nullptr) {
        EXPECT_NE(result.messages.find(c.messageMentions), std::string::npos) << result.messages;
    }
    // Any code produced must parse and hold SPIR-V that validates; the blob is released after the
    // check.
    if (result.code != nullptr) {
        platform::ShaderBytecode bytecode = Parse(result.code);
        std::string validation;
        EXPECT_TRUE(ValidForVulkan13(bytecode, validation)) << validation;
        result.code->Release();
    }
}

INSTANTIATE_TEST_SUITE_P(
    D3DCompile, CompileDiagnostics,
    testing::Values(
        DiagnosticCase{"syntax error", "float4 PShader() : SV_Target { return float4(1, 0, 0, 1) }",
                       "PShader", "ps_4_0", false, true, "ERROR"},
        DiagnosticCase{"unknown identifier", "float4 PShader() : SV_Target { return missing; }", "PShader",
                       "ps_4_0", false, true, "missing"},
        // An attribute neither compiler knows: both warn, and the code is still given.
        DiagnosticCase{"warning", "[unheardof] float4 PShader() : SV_Target { return 1; }", "PShader",
                       "ps_4_0", true, true, "unheardof"},
        DiagnosticCase{"missing entry point", std::string(kPixelShader), "Missing", "ps_4_0", false, true,
                       "Missing"},
        DiagnosticCase{"entry point of the other stage's name", std::string(kPixelShader), "main", "vs_4_0",
                       false, true, "main"},
        // Effect-style sampler state is ignored silently, as Direct3D's compiler does.
        DiagnosticCase{"sampler-state block",
                       "Texture2D t; SamplerState s { Filter = MIN_MAG_MIP_LINEAR; AddressU = Wrap; "
                       "AddressV = Wrap; };\n"
                       "float4 PShader(float2 uv : TEXCOORD0) : SV_Target { return t.Sample(s, uv); }",
                       "PShader", "ps_4_0", true, false, nullptr},
        // Its rows would reach the shader as columns.
        DiagnosticCase{"matrix vertex input",
                       "float4 main(float4x4 world : WORLD) : SV_POSITION { return world[0]; }", "main",
                       "vs_4_0", false, true, "WORLD"},
        DiagnosticCase{"unknown profile", std::string(kPixelShader), "PShader", "gs_4_0", false, true,
                       "gs_4_0"},
        DiagnosticCase{"older profile", std::string(kPixelShader), "PShader", "ps_3_0", false, true,
                       "ps_3_0"},
        DiagnosticCase{"pixel profile 5", std::string(kPixelShader), "PShader", "ps_5_0", true, false,
                       nullptr},
        DiagnosticCase{"pixel profile 4 level 9_1", std::string(kPixelShader), "PShader", "ps_4_0_level_9_1",
                       true, false, nullptr},
        DiagnosticCase{"pixel profile 4 level 9_3", std::string(kPixelShader), "PShader", "ps_4_0_level_9_3",
                       false, true, "ps_4_0_level_9_3"}),
    [](const testing::TestParamInfo<DiagnosticCase>& info) {
        // Makes a name GoogleTest accepts by replacing each character that is not a letter or
        // digit with '_'. For example, "pixel profile 4 level 9_1" becomes
        // "pixel_profile_4_level_9_1", and labels must stay distinct after this. The cast to
        // unsigned char keeps std::isalnum defined for bytes above 127.
        std::string name;
        for (char c : std::string(info.param.what)) {
            name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
        }
        return name;
    });

TEST(D3DCompile, SourceEndsAtTheLengthOrTheFirstZeroByte) {
    // The system's callers count the terminating zero.
    Compilation counted = Compile(kPixelShader, "PShader", "ps_4_0", kPixelShader.size() + 1);
    EXPECT_EQ(counted.hr, S_OK) << counted.messages;
    EXPECT_FALSE(counted.hasMessages) << counted.messages;

    // A zero inside the buffer ends the text: what follows is never compiled.
    std::string withZero(kPixelShader);
    withZero.push_back('\0');
    withZero += "this is not HLSL {";
    // The length covers both parts, yet the result must match a clean compile with no messages.
    Compilation embedded = Compile(withZero, "PShader", "ps_4_0", withZero.size());
    EXPECT_EQ(embedded.hr, S_OK) << embedded.messages;
    EXPECT_FALSE(embedded.hasMessages) << embedded.messages;

    // Without a zero, exactly the given bytes are compiled.
    const std::string trailing = std::string(kPixelShader) + "this is not HLSL {";
    // This length stops just before the junk, so only the valid shader is seen. The same buffer at
    // full length must fail and give no code.
    Compilation exact = Compile(trailing, "PShader", "ps_4_0", kPixelShader.size());
    EXPECT_EQ(exact.hr, S_OK) << exact.messages;
    Compilation whole = Compile(trailing, "PShader", "ps_4_0", trailing.size());
    EXPECT_EQ(whole.hr, E_FAIL);
    EXPECT_EQ(whole.code, nullptr);

    // whole.code is left out because that compile gave no code.
    for (ID3DBlob* code : {counted.code, embedded.code, exact.code}) {
        if (code != nullptr) {
            code->Release();
        }
    }
}

TEST(D3DCompile, RejectsMissingArgumentsAndUnsupportedOptions) {
    // A non-null starting value shows that a rejected call writes nullptr into the output instead
    // of leaving it untouched.
    ID3DBlob* code = reinterpret_cast<ID3DBlob*>(1);
    ID3DBlob* messages = nullptr;
    const char* text = kPixelShader.data();
    const size_t size = kPixelShader.size();
    // With no place to put the code, the call is refused outright.
    EXPECT_EQ(D3DCompile(text, size, nullptr, nullptr, nullptr, "PShader", "ps_4_0", 0, 0, nullptr, nullptr),
              E_INVALIDARG);
    EXPECT_EQ(D3DCompile(nullptr, size, nullptr, nullptr, nullptr, "PShader", "ps_4_0", 0, 0, &code, nullptr),
              E_INVALIDARG);
    EXPECT_EQ(code, nullptr);
    EXPECT_EQ(D3DCompile(text, size, nullptr, nullptr, nullptr, nullptr, "ps_4_0", 0, 0, &code, nullptr),
              E_INVALIDARG);
    EXPECT_EQ(D3DCompile(text, size, nullptr, nullptr, nullptr, "PShader", nullptr, 0, 0, &code, nullptr),
              E_INVALIDARG);
    // An unknown flag bit is refused with E_INVALIDARG, but a message blob still comes back.
    EXPECT_EQ(
        D3DCompile(text, size, nullptr, nullptr, nullptr, "PShader", "ps_4_0", 1u << 30, 0, &code, &messages),
        E_INVALIDARG);
    EXPECT_EQ(code, nullptr);
    ASSERT_NE(messages, nullptr);
    messages->Release();
}

TEST(D3DCompile, MacrosAreDefinedAndWarningsCanBeErrors) {
    constexpr std::string_view source = "float4 PShader() : SV_Target { return COLOUR; }";
    // The list ends with a null pair, which marks its end for the compiler. COLOUR expands to a
    // full float4 expression.
    const D3D_SHADER_MACRO defines[] = {{"COLOUR", "float4(0, 1, 0, 1)"}, {nullptr, nullptr}};
    ID3DBlob* code = nullptr;
    ID3DBlob* messages = nullptr;
    EXPECT_EQ(D3DCompile(source.data(), source.size(), nullptr, defines, nullptr, "PShader", "ps_4_0", 0, 0,
                         &code, &messages),
              S_OK);
    ASSERT_NE(code, nullptr);
    // A clean compile gives no message blob at all, not an empty one.
    EXPECT_EQ(messages, nullptr);
    code->Release();

    constexpr std::string_view warns = "[unheardof] float4 PShader() : SV_Target { return 1; }";
    // The unknown-attribute warning that the table lets through becomes fatal under this flag.
    // code was released above and must now be overwritten with nullptr.
    EXPECT_EQ(D3DCompile(warns.data(), warns.size(), nullptr, nullptr, nullptr, "PShader", "ps_4_0",
                         D3DCOMPILE_WARNINGS_ARE_ERRORS, 0, &code, &messages),
              E_FAIL);
    EXPECT_EQ(code, nullptr);
    ASSERT_NE(messages, nullptr);
    messages->Release();
}

} // namespace
} // namespace kest::test
