/*
 * Compiles HLSL through the Compile helper and checks what comes out. Parse reads the stage, the
 * entry point and the input signature from the returned blob. The SPIR-V that Disassemble prints
 * must carry Binding, DescriptorSet, Offset and matrix decorations in the ranges the platform
 * reserves for constant buffers, textures and samplers. Each Compile result holds an hr, the
 * compiler's message text and a code blob, which the test releases once it has parsed it. Further
 * tests cover automatic register assignment, the signature for each kind of input, compiles from
 * several threads and the reference counting of the D3DCreateBlob object.
 */
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "compiled_shader.h"

namespace kest::test {
namespace {

using platform::ShaderBytecode;
using platform::ShaderSignatureElement;
using platform::ShaderStage;

// The system's shader shape: register contract, the vertex format's inputs, "main" and "PShader".
// uvB is declared and never read; "texcoord1" is written in lower case.
constexpr std::string_view kContractShader = R"(
cbuffer CameraConstantsBuffer : register(b0) { float4x4 camera_VP; };
cbuffer EntityConstantsBuffer : register(b1) { float4x4 entity_Xform; float alpha; };
Texture2D diffuseTexture : register(t0);
SamplerState diffuseSampler : register(s0);

struct VInput {
    float3 position : POSITION;
    float2 uvR : TEXCOORD0;
    float2 uvG : texcoord1;
    float2 uvB : TEXCOORD2;
    float chroma : TEXCOORD3;
};
struct VOutput {
    float4 position : SV_POSITION;
    float2 uvR : TEXCOORD0;
    float2 uvG : TEXCOORD1;
    float2 chromaAlpha : TEXCOORD2;
};

VOutput main(VInput input) {
    VOutput output;
    float4x4 mvp = mul(entity_Xform, camera_VP);
    output.position = mul(float4(input.position, 1), mvp);
    output.uvR = input.uvR;
    output.uvG = input.uvG;
    output.chromaAlpha = float2(input.chroma, alpha);
    return output;
}

float4 PShader(VOutput input) : SV_Target {
    float r = diffuseTexture.Sample(diffuseSampler, input.uvR).r;
    float g = diffuseTexture.Sample(diffuseSampler, input.uvG).g;
    return float4(r, g, 0, alpha) * input.chromaAlpha.x;
}
)";

// One row of the expected input signature: the semantic name and index as the signature reports
// them, the location the element is given, and how many components its type has (float3 gives 3).
struct ExpectedInput {
    const char* name;
    uint32_t index;
    uint32_t location;
    uint32_t componentCount;
};

TEST(D3DCompile, VertexShaderCarriesItsInputSignatureAndContractBindings) {
    // The test expects no warnings either, so any compiler message at all fails it, not only an
    // error.
    Compilation vs = Compile(kContractShader, "main", "vs_4_0");
    ASSERT_EQ(vs.hr, S_OK) << vs.messages;
    EXPECT_FALSE(vs.hasMessages) << vs.messages;
    ASSERT_NE(vs.code, nullptr);
    const ShaderBytecode bytecode = Parse(vs.code);
    vs.code->Release();

    EXPECT_EQ(bytecode.stage, ShaderStage::Vertex);
    EXPECT_EQ(bytecode.entryPoint, "main");
    // Locations follow declaration order from 0 to 4 and include uvB, although main never reads
    // it; the lower-case texcoord1 comes back as TEXCOORD with index 1.
    const ExpectedInput expected[] = {
        {"POSITION", 0, 0, 3}, {"TEXCOORD", 0, 1, 2}, {"TEXCOORD", 1, 2, 2},
        {"TEXCOORD", 2, 3, 2}, {"TEXCOORD", 3, 4, 1},
    };
    ASSERT_EQ(bytecode.inputs.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const ShaderSignatureElement& input = bytecode.inputs[i];
        EXPECT_STREQ(input.semanticName, expected[i].name) << i;
        EXPECT_EQ(input.semanticIndex, expected[i].index) << i;
        EXPECT_EQ(input.location, expected[i].location) << i;
        // Every input of VInput is built on float, so every element must report FLOAT32.
        EXPECT_EQ(input.componentType, uint32_t(D3D_REGISTER_COMPONENT_FLOAT32)) << i;
        EXPECT_EQ(input.componentCount, expected[i].componentCount) << i;
    }

    std::string validation;
    // validation receives the validator's text when the check fails, and the test streams it into
    // the failure message.
    EXPECT_TRUE(ValidForVulkan13(bytecode, validation)) << validation;
    const std::string spirv = Disassemble(bytecode);
    EXPECT_NE(spirv.find("OpEntryPoint Vertex %main \"main\""), std::string::npos) << spirv;
    EXPECT_EQ(spirv.find("SPV_GOOGLE"), std::string::npos) << "no extension the device would have to enable";
    // UserSemantic is the decoration that extension adds, so it must be absent as well.
    EXPECT_EQ(spirv.find("UserSemantic"), std::string::npos);
    // Constant buffers are found through their pointer type rather than a variable name; b0 and b1
    // must map to kConstantBufferBindingBase plus the register number, both in descriptor set 0.
    EXPECT_EQ(DecorationOfVariableOfType(spirv, "_ptr_Uniform_CameraConstantsBuffer", "Binding"),
              long(platform::kConstantBufferBindingBase + 0));
    EXPECT_EQ(DecorationOfVariableOfType(spirv, "_ptr_Uniform_EntityConstantsBuffer", "Binding"),
              long(platform::kConstantBufferBindingBase + 1));
    EXPECT_EQ(DecorationOfVariableOfType(spirv, "_ptr_Uniform_CameraConstantsBuffer", "DescriptorSet"), 0);
    EXPECT_EQ(DecorationOfVariableOfType(spirv, "_ptr_Uniform_EntityConstantsBuffer", "DescriptorSet"), 0);
    // Direct3D's constant-buffer packing, which the CPU side writes: alpha right after the 64-byte matrix,
    // and each float4x4 stored as HLSL's default column-major packing. glslang's SPIR-V matrix is the
    // transpose of the HLSL one, so that packing is SPIR-V RowMajor, and mul(row vector, M) computes the same
    // as Direct3D.
    EXPECT_NE(spirv.find("OpMemberDecorate %EntityConstantsBuffer 1 Offset 64"), std::string::npos) << spirv;
    EXPECT_NE(spirv.find("OpMemberDecorate %EntityConstantsBuffer 0 RowMajor"), std::string::npos);
    EXPECT_NE(spirv.find("OpMemberDecorate %CameraConstantsBuffer 0 RowMajor"), std::string::npos);
    // A stride of 16 bytes is one float4 per stored row, so the 4x4 matrix fills exactly the 64
    // bytes that come before alpha.
    EXPECT_NE(spirv.find("OpMemberDecorate %CameraConstantsBuffer 0 MatrixStride 16"), std::string::npos);
}

TEST(D3DCompile, PixelShaderBindsTextureAndSamplerInTheirRangesAndWritesLocationZero) {
    Compilation ps = Compile(kContractShader, "PShader", "ps_4_0");
    ASSERT_EQ(ps.hr, S_OK) << ps.messages;
    EXPECT_FALSE(ps.hasMessages) << ps.messages;
    ASSERT_NE(ps.code, nullptr);
    const ShaderBytecode bytecode = Parse(ps.code);
    ps.code->Release();

    // Only vertex-stage inputs are listed, so the pixel shader's list is empty even though it
    // reads VOutput.
    EXPECT_EQ(bytecode.stage, ShaderStage::Pixel);
    EXPECT_EQ(bytecode.entryPoint, "PShader");
    EXPECT_TRUE(bytecode.inputs.empty());
    std::string validation;
    EXPECT_TRUE(ValidForVulkan13(bytecode, validation)) << validation;
    const std::string spirv = Disassemble(bytecode);
    EXPECT_NE(spirv.find("OpEntryPoint Fragment %PShader \"PShader\""), std::string::npos) << spirv;
    EXPECT_EQ(spirv.find("SPV_GOOGLE"), std::string::npos);
    // Textures and samplers are looked up by variable name; t0 and s0 must land on their own bases
    // and share set 0 with the constant buffers.
    EXPECT_EQ(DecorationOfNamedVariable(spirv, "diffuseTexture", "Binding"),
              long(platform::kTextureBindingBase));
    EXPECT_EQ(DecorationOfNamedVariable(spirv, "diffuseSampler", "Binding"),
              long(platform::kSamplerBindingBase));
    EXPECT_EQ(DecorationOfNamedVariable(spirv, "diffuseTexture", "DescriptorSet"), 0);
    EXPECT_EQ(DecorationOfNamedVariable(spirv, "diffuseSampler", "DescriptorSet"), 0);
    // PShader reads alpha, so b1 appears in this module too, and it must have the same binding as
    // in the vertex shader so both stages agree on one layout.
    EXPECT_EQ(DecorationOfVariableOfType(spirv, "_ptr_Uniform_EntityConstantsBuffer", "Binding"),
              long(platform::kConstantBufferBindingBase + 1));
    // _entryPointOutput holds the SV_Target result, and it must sit at Location 0.
    EXPECT_EQ(DecorationOfNamedVariable(spirv, "_entryPointOutput", "Location"), 0) << spirv;
}

// Resources without a register take the first free register of their class, in declaration order, counting
// only those the entry point uses: the skybox's unused diffuseSampler must not push its sampler to s1.
TEST(D3DCompile, UnregisteredResourcesTakeFreeRegistersInDeclarationOrder) {
    constexpr std::string_view source = R"(
TextureCube cubeMap;
SamplerState diffuseSampler;
SamplerState samTriLinearSam;
Texture2D second;
Texture2D pinned : register(t0);
float4 PShader(float3 direction : TEXCOORD0) : SV_Target {
    return cubeMap.Sample(samTriLinearSam, direction) + second.Sample(samTriLinearSam, direction.xy) +
           pinned.Sample(samTriLinearSam, direction.xy);
}
)";
    // Trace: samTriLinearSam is the only sampler read, so it takes s0 although diffuseSampler is
    // declared first; pinned keeps t0, then cubeMap and second fill t1 and t2 in declaration
    // order.
    Compilation ps = Compile(source, "PShader", "ps_5_0");
    ASSERT_EQ(ps.hr, S_OK) << ps.messages;
    const std::string spirv = Disassemble(Parse(ps.code));
    ps.code->Release();
    EXPECT_EQ(DecorationOfNamedVariable(spirv, "samTriLinearSam", "Binding"),
              long(platform::kSamplerBindingBase));
    EXPECT_EQ(DecorationOfNamedVariable(spirv, "pinned", "Binding"), long(platform::kTextureBindingBase));
    EXPECT_EQ(DecorationOfNamedVariable(spirv, "cubeMap", "Binding"),
              long(platform::kTextureBindingBase + 1));
    EXPECT_EQ(DecorationOfNamedVariable(spirv, "second", "Binding"), long(platform::kTextureBindingBase + 2));
}

// The input assembler feeds every input but the built-ins; an SV_Position input of a vertex shader is one it
// feeds, as the sprite batch's layout does. An array takes consecutive semantic indices.
TEST(D3DCompile, SignatureListsFedInputsOfEveryTypeButNotBuiltIns) {
    constexpr std::string_view source = R"(
struct VInput {
    float4 pos : SV_Position;
    uint id : SV_VertexID;
    int4 bones : BLENDINDICES2;
    uint tag : TAG;
    uint instance : SV_InstanceID;
    float2 offsets[2] : OFFSET4;
};
float4 main(VInput input) : SV_POSITION {
    return input.pos + input.bones.x + input.tag + input.id + input.instance + input.offsets[1].x;
}
)";
    Compilation vs = Compile(source, "main", "vs_5_0");
    ASSERT_EQ(vs.hr, S_OK) << vs.messages;
    const ShaderBytecode bytecode = Parse(vs.code);
    vs.code->Release();
    // SV_VertexID and SV_InstanceID are left out, and the locations count only the kept elements;
    // offsets[2] at OFFSET4 becomes OFFSET4 and OFFSET5 at locations 3 and 4.
    const ExpectedInput expected[] = {{"SV_POSITION", 0, 0, 4},
                                      {"BLENDINDICES", 2, 1, 4},
                                      {"TAG", 0, 2, 1},
                                      {"OFFSET", 4, 3, 2},
                                      {"OFFSET", 5, 4, 2}};
    // Component types follow each input's HLSL scalar type: float4 gives FLOAT32, int4 gives
    // SINT32, uint gives UINT32.
    const uint32_t types[] = {D3D_REGISTER_COMPONENT_FLOAT32, D3D_REGISTER_COMPONENT_SINT32,
                              D3D_REGISTER_COMPONENT_UINT32, D3D_REGISTER_COMPONENT_FLOAT32,
                              D3D_REGISTER_COMPONENT_FLOAT32};
    ASSERT_EQ(bytecode.inputs.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const ShaderSignatureElement& input = bytecode.inputs[i];
        EXPECT_STREQ(input.semanticName, expected[i].name) << i;
        EXPECT_EQ(input.semanticIndex, expected[i].index) << i;
        EXPECT_EQ(input.location, expected[i].location) << i;
        EXPECT_EQ(input.componentType, types[i]) << i;
        EXPECT_EQ(input.componentCount, expected[i].componentCount) << i;
    }
}

// Four threads each compile both stages of the shared source; thread t writes only slots t*2 and
// t*2+1, so the result vector needs no lock.
TEST(D3DCompile, CompilesFromSeveralThreadsAtOnce) {
    constexpr int kThreads = 4;
    std::vector<std::thread> threads;
    // Every slot starts at E_FAIL, so a thread that never stores its result shows up as a failure.
    std::vector<HRESULT> results(kThreads * 2, E_FAIL);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&results, t] {
            for (int stage = 0; stage < 2; ++stage) {
                Compilation c = Compile(kContractShader, stage == 0 ? "main" : "PShader",
                                        stage == 0 ? "vs_4_0" : "ps_4_0");
                results[t * 2 + stage] = c.hr;
                // The blob is released whenever one came back, whatever hr says.
                if (c.code != nullptr) {
                    c.code->Release();
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (HRESULT hr : results) {
        EXPECT_EQ(hr, S_OK);
    }
}

TEST(D3DCreateBlob, IsAZeroedRefCountedBlob) {
    ID3DBlob* blob = nullptr;
    ASSERT_EQ(D3DCreateBlob(16, &blob), S_OK);
    ASSERT_NE(blob, nullptr);
    ASSERT_EQ(blob->GetBufferSize(), 16u);
    const std::vector<uint8_t> zeros(16, 0);
    // A new blob's 16 bytes must all read as zero.
    EXPECT_EQ(std::memcmp(blob->GetBufferPointer(), zeros.data(), 16), 0);

    // Each successful QueryInterface returns the blob itself and adds a reference.
    void* same = nullptr;
    ASSERT_EQ(blob->QueryInterface(IID_ID3D10Blob, &same), S_OK);
    EXPECT_EQ(same, blob);
    void* unknown = nullptr;
    ASSERT_EQ(blob->QueryInterface(IID_IUnknown, &unknown), S_OK);
    // other starts non-null, so the test can see that a failed query clears the out pointer.
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(blob->QueryInterface(GUID{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}}, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    // The count stands at 3 here: one from creation and one from each of the two successful
    // queries. The third Release must return 0.
    EXPECT_EQ(blob->Release(), 2u);
    EXPECT_EQ(blob->Release(), 1u);
    EXPECT_EQ(blob->Release(), 0u);
    // A null out pointer must be refused with E_INVALIDARG.
    EXPECT_EQ(D3DCreateBlob(4, nullptr), E_INVALIDARG);
}

} // namespace
} // namespace kest::test
