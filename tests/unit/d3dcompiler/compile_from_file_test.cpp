/*
 * Tests D3DCompileFromFile against real files in a temporary folder. Before each test, the fixture
 * writes a shader with a vertex and a pixel entry point, and tests add more files as they need
 * them. The tests check that backslash paths and non-ASCII UTF-16 paths reach the file, and that a
 * missing file gives exactly the not-found code with both outputs cleared. Compile errors must
 * name the file.
 */
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "compiled_shader.h"
#include "temp_folder.h"
#include "wide_text.h"

namespace kest::test {
namespace {

class CompileFromFile : public testing::Test {
protected:
    void SetUp() override {
        temp_.Write("hlsl/Shader.hlsl", "float4 main(float4 pos : POSITION) : SV_POSITION { return pos; }\n"
                                        "float4 PShader() : SV_Target { return 1; }\n");
    }

    // temp_ is declared before folder_, so it already exists when folder_ is initialised from its
    // path; reordering these fields would break that.
    const TempFolder temp_;
    const std::filesystem::path folder_ = temp_.Path();
};

TEST_F(CompileFromFile, ReadsAWindowsStylePath) {
    const std::wstring path = Wide(folder_.string() + "\\hlsl\\Shader.hlsl");
    // Both entry points of the one file compile, and the parsed bytecode records the entry point
    // that was asked for.
    for (auto [entry, profile] : {std::pair{"main", "vs_4_0"}, std::pair{"PShader", "ps_4_0"}}) {
        ID3DBlob* code = nullptr;
        ID3DBlob* messages = nullptr;
        EXPECT_EQ(D3DCompileFromFile(path.c_str(), nullptr, nullptr, entry, profile, 0, 0, &code, &messages),
                  S_OK)
            << entry;
        EXPECT_EQ(messages, nullptr);
        ASSERT_NE(code, nullptr);
        EXPECT_EQ(Parse(code).entryPoint, entry);
        code->Release();
    }
}

TEST_F(CompileFromFile, MissingFileGivesFileNotFoundAndNothingElse) {
    const std::wstring path = Wide(folder_.string() + "/hlsl/Missing.hlsl");
    // Both outputs start as non-null values, so the checks below prove the call cleared them.
    ID3DBlob* code = reinterpret_cast<ID3DBlob*>(1);
    ID3DBlob* messages = reinterpret_cast<ID3DBlob*>(1);
    EXPECT_EQ(D3DCompileFromFile(path.c_str(), nullptr, nullptr, "main", "vs_4_0", 0, 0, &code, &messages),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(code, nullptr);
    EXPECT_EQ(messages, nullptr);

    // A folder is not a source file either.
    const std::wstring folder = Wide(folder_.string() + "/hlsl");
    EXPECT_TRUE(
        FAILED(D3DCompileFromFile(folder.c_str(), nullptr, nullptr, "main", "vs_4_0", 0, 0, &code, nullptr)));
    EXPECT_EQ(code, nullptr);
}

TEST_F(CompileFromFile, CompileErrorsNameTheFile) {
    temp_.Write("hlsl/Broken.hlsl", "float4 main( : SV_POSITION { }\n");
    const std::wstring path = Wide(folder_.string() + "/hlsl/Broken.hlsl");
    ID3DBlob* code = nullptr;
    ID3DBlob* messages = nullptr;
    EXPECT_EQ(D3DCompileFromFile(path.c_str(), nullptr, nullptr, "main", "vs_4_0", 0, 0, &code, &messages),
              E_FAIL);
    EXPECT_EQ(code, nullptr);
    ASSERT_NE(messages, nullptr);
    // The messages are read as a zero-terminated string, which the Compile helper checks they are.
    const std::string text(static_cast<const char*>(messages->GetBufferPointer()));
    EXPECT_NE(text.find("Broken.hlsl"), std::string::npos) << text;
    messages->Release();
}

TEST(Utf16Path, NonAsciiPathsAreFoundAndUnpairedSurrogatesRejected) {
    const TempFolder temp;
    // The same folder name is written here as UTF-8 bytes and built below as UTF-16 units. Finding
    // the file shows the path was converted to the name on disk.
    temp.Write("kest_d3dc_\xC3\xA9\xF0\x9F\x98\x80/s.hlsl", "float4 PShader() : SV_Target { return 1; }");
    // "é" is one UTF-16 unit, the emoji a surrogate pair.
    std::wstring path = Wide(temp.Path().string() + "/kest_d3dc_");
    path += wchar_t(0x00E9);
    path += wchar_t(0xD83D);
    path += wchar_t(0xDE00);
    path += Wide("/s.hlsl");
    ID3DBlob* code = nullptr;
    EXPECT_EQ(D3DCompileFromFile(path.c_str(), nullptr, nullptr, "PShader", "ps_4_0", 0, 0, &code, nullptr),
              S_OK);
    ASSERT_NE(code, nullptr);
    code->Release();

    // A lone high surrogate followed by 'x' has no partner and cannot be converted. The call must
    // fail and clear code whether or not such a file could exist.
    std::wstring broken = Wide("/tmp/");
    broken += wchar_t(0xD83D);
    broken += Wide("x.hlsl");
    EXPECT_TRUE(FAILED(
        D3DCompileFromFile(broken.c_str(), nullptr, nullptr, "PShader", "ps_4_0", 0, 0, &code, nullptr)));
    EXPECT_EQ(code, nullptr);
}

} // namespace
} // namespace kest::test
