// Shaders compiled from text: diagnostics, the held texture, and drawing with the Vertex layout.
#include <gtest/gtest.h>

#include "com_holder.h"
#include "d3d11_device_fixture.h"
#include "debug_output_capture.h"
#include "pixels.h"
#include "scoped_setting.h"

#include "../../../src/Rendering/Shader_D3D.h"
#include "../../../src/Rendering/Texture_D3D.h"
#include "../../../src/Rendering/Vertex.h"

#include "../../../src/RuntimeCommon/ExePath.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

// The vertex stage passes the position through, and the pixel stage paints solid green, which is
// why PositionOnly expects {0, 255, 0, 255}.
constexpr const char* kSolidShader = R"(
float4 main(float4 position : POSITION) : SV_Position { return position; }
float4 PShader() : SV_Target { return float4(0, 1, 0, 1); }
)";

class ShaderTest : public D3D11DeviceTest {
protected:
    // As the compositor hands its sources over: the length counts the terminating zero.
    std::shared_ptr<Kest::Shader_D3D> Make(const std::string& source) {
        // The shader is named "test", which CompilesBothStagesFromText checks.
        return std::make_shared<Kest::Shader_D3D>("test", source.c_str(),
                                                  static_cast<uint32_t>(source.size() + 1), device, context);
    }
};

TEST_F(ShaderTest, CompilesBothStagesFromText) {
    // A clean compile must send nothing to the debugger.
    DebugOutputCapture debugOutput;
    auto shader = Make(kSolidShader);
    EXPECT_TRUE(shader->IsValid());
    EXPECT_EQ(shader->name, "test");
    EXPECT_TRUE(debugOutput.texts.empty());
}

struct DiagnosticCase {
    const char* name;
    std::string source;
    // Text that the one diagnostic must hold, and text it must not (a stage that must not have been
    // compiled).
    const char* expected;
    // A nullptr here means no text is required to be missing.
    const char* absent;
};

// gtest prints only the case name instead of dumping the whole source.
void PrintTo(const DiagnosticCase& value, std::ostream* out) {
    *out << value.name;
}

class ShaderDiagnosticTest : public ShaderTest, public testing::WithParamInterface<DiagnosticCase> {};

TEST_P(ShaderDiagnosticTest, AnyDiagnosticLeavesTheShaderInvalidAndGoesToTheDebugger) {
    const DiagnosticCase& diagnostic = GetParam();
    std::shared_ptr<Kest::Shader_D3D> shader;
    std::vector<std::string> texts;
    {
        DebugOutputCapture debugOutput;
        // Diagnostics must reach only the debugger: stderr stays empty, and exactly one debug text
        // holds them all.
        testing::internal::CaptureStderr();
        shader = Make(diagnostic.source);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        texts = debugOutput.texts;
    }
    EXPECT_FALSE(shader->IsValid());
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find(diagnostic.expected), std::string::npos) << texts[0];
    if (diagnostic.absent) {
        EXPECT_EQ(texts[0].find(diagnostic.absent), std::string::npos) << texts[0];
    }
}

// VertexErrorSkipsThePixelStage requires the pixel stage's undefined name to be missing, because
// nothing after a failed vertex stage is compiled. VertexWarning shows that a warning alone leaves
// the shader invalid. MissingPixelEntry expects the text to name the absent PShader.
INSTANTIATE_TEST_SUITE_P(
    Sources, ShaderDiagnosticTest,
    testing::Values(
        DiagnosticCase{"VertexErrorSkipsThePixelStage",
                       "float4 main(float4 p : POSITION) : SV_Position { return undefinedVertexThing; }\n"
                       "float4 PShader() : SV_Target { return undefinedPixelThing; }\n",
                       "undefinedVertexThing", "undefinedPixelThing"},
        DiagnosticCase{"PixelError",
                       "float4 main(float4 p : POSITION) : SV_Position { return p; }\n"
                       "float4 PShader() : SV_Target { return undefinedPixelThing; }\n",
                       "undefinedPixelThing", nullptr},
        DiagnosticCase{"VertexWarning",
                       "[unheardof] float4 main(float4 p : POSITION) : SV_Position { return p; }\n"
                       "float4 PShader() : SV_Target { return 1; }\n",
                       "unheardof", nullptr},
        DiagnosticCase{"MissingPixelEntry", "float4 main(float4 p : POSITION) : SV_Position { return p; }\n",
                       "PShader", nullptr}),
    [](const testing::TestParamInfo<DiagnosticCase>& info) { return std::string(info.param.name); });

TEST_F(ShaderTest, AnInvalidShaderKeepsNoTexture) {
    auto shader = Make("not a shader");
    auto texture = std::make_shared<Kest::Texture_D3D>(device, context);
    shader->SetTexture(texture);
    // A use count of 1 means the invalid shader kept no reference to the texture.
    EXPECT_EQ(texture.use_count(), 1);
    // Binding it unbinds both stages and binds no texture.
    shader->Bind();
    shader->UnbindTexture();
}

TEST_F(ShaderTest, AValidShaderHoldsOneTextureAtATime) {
    auto shader = Make(kSolidShader);
    ASSERT_TRUE(shader->IsValid());
    auto first = std::make_shared<Kest::Texture_D3D>(device, context);
    auto second = std::make_shared<Kest::Texture_D3D>(device, context);
    shader->SetTexture(first);
    // The count is 2: the local pointer and the one the shader holds.
    EXPECT_EQ(first.use_count(), 2);
    shader->SetTexture(second);
    // Setting a second texture drops the shader's reference to the first.
    EXPECT_EQ(first.use_count(), 1);
    EXPECT_EQ(second.use_count(), 2);
}

// Half a shader is none: each of the three objects missing leaves the shader invalid, keeping no texture.
TEST_F(ShaderTest, AShaderIsValidOnlyWithBothStagesAndTheLayout) {
    // Each pass makes one of the three Direct3D creation calls fail, so all three objects are
    // checked.
    for (const char* failing : {"CreateVertexShader", "CreatePixelShader", "CreateInputLayout"}) {
        std::shared_ptr<Kest::Shader_D3D> shader;
        {
            ScopedSetting failure("KEST_SIM_D3D11_FAIL", failing);
            // The shader is built inside the block, so the failure applies only to its
            // construction and not to the textures made later.
            shader = Make(kSolidShader);
        }
        EXPECT_FALSE(shader->IsValid()) << failing;
        auto texture = std::make_shared<Kest::Texture_D3D>(device, context);
        shader->SetTexture(texture);
        EXPECT_EQ(texture.use_count(), 1) << failing;
        shader->Bind();
        Com<ID3D11VertexShader> bound;
        // No vertex shader is bound after Bind, so an invalid shader leaves nothing on the vertex
        // stage.
        context->VSGetShader(&bound, nullptr, nullptr);
        EXPECT_EQ(bound.get(), nullptr) << failing;
    }
}

struct DrawCase {
    const char* name;
    const char* source;
    Rgba expected;
};

void PrintTo(const DrawCase& value, std::ostream* out) {
    *out << value.name;
}

class ShaderDrawTest : public ShaderTest, public testing::WithParamInterface<DrawCase> {};

// Shaders that read all, some or one of the inputs draw with the one five-element layout, and each element is
// read from its own offset in the 40-byte vertex.
TEST_P(ShaderDrawTest, DrawsWithTheVertexLayout) {
    BindTarget(8, 8);
    auto shader = Make(GetParam().source);
    ASSERT_TRUE(shader->IsValid());

    // One triangle over the whole target, clockwise as seen.
    Kest::Vertex vertices[3] = {};
    // The corners (-1, -1), (-1, 3) and (3, -1) give a triangle that covers the clip square from
    // -1 to 1 on both axes, so every pixel of the 8 x 8 target is drawn, including the sampled
    // pixel (4, 4).
    const float corners[3][2] = {{-1.0f, -1.0f}, {-1.0f, 3.0f}, {3.0f, -1.0f}};
    for (int i = 0; i < 3; ++i) {
        vertices[i].position[0] = corners[i][0];
        vertices[i].position[1] = corners[i][1];
        vertices[i].position[2] = 0.5f;
        // These values make each case's colour come out exact. In PositionAndFirstCoordinate, uv =
        // (1, 0) gives red 255 and green 0. In AllInputs, uvG.y * chroma.x = 1 gives red, uvR.x =
        // 1 gives green and uvB.x * 2 = 1 gives blue, and 1 - chroma.y gives an alpha of 1 because
        // chroma.y reads as 0.
        vertices[i].uvR[0] = 1.0f;
        vertices[i].uvG[1] = 1.0f;
        vertices[i].uvB[0] = 0.5f;
        vertices[i].chroma = 1.0f;
    }
    D3D11_BUFFER_DESC description{};
    description.ByteWidth = sizeof(vertices);
    description.Usage = D3D11_USAGE_DEFAULT;
    description.BindFlags = D3D11_BIND_VERTEX_BUFFER;
    const D3D11_SUBRESOURCE_DATA data{vertices, 0, 0};
    Com<ID3D11Buffer> buffer;
    ASSERT_EQ(device->CreateBuffer(&description, &data, &buffer), S_OK);
    ID3D11Buffer* buffers[] = {buffer};
    // The stride must be the size of the whole Vertex so that each of the three vertices starts at
    // its own element offsets.
    const UINT stride = sizeof(Kest::Vertex);
    const UINT offset = 0;
    context->IASetVertexBuffers(0, 1, buffers, &stride, &offset);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);

    // Bind sets both stages and the input layout that the draw depends on.
    shader->Bind();
    context->Draw(3, 0);
    EXPECT_EQ(ReadPixel(device, context, target, 4, 4), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, ShaderDrawTest,
    testing::Values(
        DrawCase{"PositionOnly", kSolidShader, Rgba{0, 255, 0, 255}},
        DrawCase{"PositionAndFirstCoordinate",
                 "struct VIn { float4 p : POSITION; float2 uv : TEXCOORD0; };\n"
                 "struct VOut { float4 p : SV_Position; float2 uv : TEXCOORD0; };\n"
                 "VOut main(VIn v) { VOut o; o.p = v.p; o.uv = v.uv; return o; }\n"
                 "float4 PShader(VOut v) : SV_Target { return float4(v.uv, 0, 1); }\n",
                 Rgba{255, 0, 0, 255}},
        DrawCase{
            "AllInputs",
            "struct VInput { float4 position : POSITION; float2 uvR : TEXCOORD0; float2 uvG : TEXCOORD1;\n"
            "  float2 uvB : TEXCOORD2; float2 chroma : TEXCOORD3; };\n"
            "struct VOut { float4 p : SV_Position; float4 c : COLOR0; };\n"
            "VOut main(VInput v) { VOut o; o.p = v.position;\n"
            "  o.c = float4(v.uvG.y * v.chroma.x, v.uvR.x, v.uvB.x * 2, 1 - v.chroma.y); return o; }\n"
            "float4 PShader(VOut v) : SV_Target { return v.c; }\n",
            Rgba{255, 255, 255, 255}}),
    [](const testing::TestParamInfo<DrawCase>& info) { return std::string(info.param.name); });

// The file form reads "hlsl/<name>.hlsl" beside the executable and says where the process runs.
TEST_F(ShaderTest, CompilesAFileBesideTheExecutable) {
    const std::filesystem::path folder = std::filesystem::path(Kest::GetExePath(false)) / "hlsl";
    // The process id keeps the shader file's name apart from those of other test processes running
    // at the same time.
    const std::string name = "unit_shader_" + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    std::ofstream(folder / (name + ".hlsl")) << kSolidShader;

    // Building the shader from a file prints the working directory followed by a blank line, and
    // it does so for the missing file too. Both prints land back to back, which is why line + line
    // is searched for.
    testing::internal::CaptureStdout();
    Kest::Shader_D3D present(name, device, context);
    Kest::Shader_D3D missing(name + "_missing", device, context);
    const std::string printed = testing::internal::GetCapturedStdout();
    // The file is removed before any checks so that it is gone whatever they find.
    std::filesystem::remove(folder / (name + ".hlsl"));
    std::error_code ignored;
    std::filesystem::remove(folder, ignored); // only when no other test left a file there

    EXPECT_TRUE(present.IsValid());
    EXPECT_FALSE(missing.IsValid());
    const std::string line =
        "The current working directory is " + std::filesystem::current_path().string() + "\n\n";
    EXPECT_NE(printed.find(line + line), std::string::npos) << printed;
}

} // namespace
