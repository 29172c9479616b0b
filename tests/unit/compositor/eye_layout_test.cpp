// The eye layout, side by side and top and bottom, and both eyes drawn through the distortion mesh onto the
// display: a checkerboard eye comes out barrel-distorted.
#include <gtest/gtest.h>

#include "com_holder.h"
#include "d3d11_device_fixture.h"
#include "pixel_texture.h"
#include "pixels.h"

#include "../../../src/Compositor/CompositorShaders.h"
#include "../../../src/Compositor/DistortionMesh.h"
#include "../../../src/Compositor/EyeLayout.h"
#include "../../../src/Rendering/Backend_D3D.h"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr float kNear = 0.01f;
constexpr float kFar = 100.0f;

// A square, symmetric, 90-degree left-handed projection with clip depth -1 to 1, written out.
glm::mat4 HeadsetProjection() {
    glm::mat4 projection(0.0f);
    projection[0][0] = 1.0f;
    projection[1][1] = 1.0f;
    projection[2][2] = (kFar + kNear) / (kFar - kNear);
    projection[2][3] = 1.0f;
    projection[3][2] = -2.0f * kFar * kNear / (kFar - kNear);
    return projection;
}

class FakeHeadset : public Kest::IKXRHeadset {
public:
    bool Initialise(int) override { return true; }
    bool GetHeadPose(Kest::HeadsetPose&) override { return false; }
    bool GetProjectionMatrix(float* matrix, Kest::EKXR_Eye eye, float nearZ, float farZ) override {
        asked.push_back({eye, nearZ, farZ});
        const glm::mat4 projection = HeadsetProjection();
        std::memcpy(matrix, &projection, sizeof(projection));
        return true;
    }
    bool GetEyeToHeadMatrix(float*, Kest::EKXR_Eye) override { return false; }
    bool UpdateCalibration(Kest::CalibrationTarget&, float) override { return false; }
    bool StopCalibration() override { return true; }

    struct Request {
        Kest::EKXR_Eye eye;
        float nearZ;
        float farZ;
    };
    std::vector<Request> asked;
};

// The extended-mode backend on the test's device, with a display of a chosen size.
class DisplayBackend : public Kest::Backend_D3D {
public:
    DisplayBackend(ID3D11Device* onDevice, ID3D11DeviceContext* onContext, Kest::IntRect display)
        : display(display) {
        device = onDevice;
        context = onContext;
    }
    ~DisplayBackend() override {
        device = nullptr;
        context = nullptr;
    }
    Kest::IntRect GetResolution() override { return display; }

    Kest::IntRect display;
};

// Where the corners of the view lie: the eye camera's own planes (0.01 and 10) give the window depth of view
// distance 1, which the headset's projection (0.01 to 100) puts a little further out.
float ViewHalfWidth() {
    const float depth = (1.0f - 0.01f) * 10.0f / (10.0f - 0.01f);
    const float ndcZ = 2.0f * depth - 1.0f;
    const float a = (kFar + kNear) / (kFar - kNear);
    const float b = -2.0f * kFar * kNear / (kFar - kNear);
    return b / (ndcZ - a);
}

struct LayoutCase {
    const char* name;
    bool portrait;
    Kest::IntRect display;
    uint32_t eyeWidth;
    uint32_t eyeHeight;
    Kest::IntRect left;
    Kest::IntRect right;
    Kest::IntRect cameraViewport;
    glm::vec3 up;
};

void ExpectRect(const Kest::IntRect& got, const Kest::IntRect& expected, const std::string& what) {
    EXPECT_EQ(got.left, expected.left) << what;
    EXPECT_EQ(got.top, expected.top) << what;
    EXPECT_EQ(got.right, expected.right) << what;
    EXPECT_EQ(got.bottom, expected.bottom) << what;
}

class EyeLayoutTest : public D3D11DeviceTest {};

TEST_F(EyeLayoutTest, LaysTheEyesOutForTheDisplay) {
    // clang-format off
    const LayoutCase cases[] = {
        {"side by side", false, {0, 0, 2160, 1200}, 1080, 1200,
         {0, 0, 1080, 1200}, {1080, 0, 2160, 1200}, {0, 0, 1080, 1200}, {0, 1, 0}},
        // The last column of an odd width belongs to neither eye.
        {"odd width", false, {0, 0, 2161, 1200}, 1080, 1200,
         {0, 0, 1080, 1200}, {1080, 0, 2160, 1200}, {0, 0, 1080, 1200}, {0, 1, 0}},
        {"display away from the origin", false, {1920, 0, 4080, 1200}, 1080, 1200,
         {0, 0, 1080, 1200}, {1080, 0, 2160, 1200}, {0, 0, 1080, 1200}, {0, 1, 0}},
        // A portrait panel: eye images are half the height wide, the right eye on top.
        {"top and bottom", true, {0, 0, 1080, 2400}, 1200, 1080,
         {0, 1200, 1080, 2400}, {0, 0, 1080, 1200}, {0, 0, 1200, 1080}, {1, 0, 0}},
    };
    // clang-format on
    const float half = ViewHalfWidth();
    EXPECT_NEAR(half, 1.09792f, 1e-5f);
    for (const LayoutCase& layoutCase : cases) {
        DisplayBackend backend(device, context, layoutCase.display);
        FakeHeadset headset;
        const Kest::EyeLayout layout = layoutCase.portrait ? Kest::LayOutEyesTopBottom(backend, headset)
                                                           : Kest::LayOutEyesSideBySide(backend, headset);
        const std::string name = layoutCase.name;
        EXPECT_EQ(layout.eyeWidth, layoutCase.eyeWidth) << name;
        EXPECT_EQ(layout.eyeHeight, layoutCase.eyeHeight) << name;
        ExpectRect(layout.leftViewport->GetRect(), layoutCase.left, name + ", left eye");
        ExpectRect(layout.rightViewport->GetRect(), layoutCase.right, name + ", right eye");
        ExpectRect(layout.eyeCamera->viewport->GetRect(), layoutCase.cameraViewport, name + ", camera");

        ASSERT_EQ(headset.asked.size(), 1u) << name;
        EXPECT_EQ(headset.asked[0].eye, Kest::EKXR_Eye::Left) << name;
        EXPECT_EQ(headset.asked[0].nearZ, kNear) << name;
        EXPECT_EQ(headset.asked[0].farZ, kFar) << name;
        EXPECT_EQ(layout.eyeCamera->projection, HeadsetProjection()) << name;
        EXPECT_EQ(layout.eyeCamera->up, layoutCase.up) << name;
        EXPECT_EQ(layout.eyeCamera->position, glm::vec3(0, 0, 0)) << name;

        // Both layouts pick their corners so that the view reads (left, top, right, bottom) in the world.
        EXPECT_NEAR(layout.eyeViewRect.left, -half, 1e-4f) << name;
        EXPECT_NEAR(layout.eyeViewRect.top, half, 1e-4f) << name;
        EXPECT_NEAR(layout.eyeViewRect.right, half, 1e-4f) << name;
        EXPECT_NEAR(layout.eyeViewRect.bottom, -half, 1e-4f) << name;
    }
}

// Samples red, green and blue each at its own coordinate, weighted by the vertex's colour weight.
constexpr const char* kChannelShader = R"(
cbuffer CameraConstantsBuffer : register(b0) { float4x4 camera_VP; };
cbuffer EntityConstantsBuffer : register(b1) { float4x4 entity_Xform; float1 alpha; };
Texture2D diffuseTexture : register(t0);
SamplerState diffuseSampler : register(s0);
struct VInput { float4 position : POSITION; float2 uvR : TEXCOORD0; float2 uvG : TEXCOORD1;
                float2 uvB : TEXCOORD2; float2 chroma : TEXCOORD3; };
struct VOutput { float4 position : SV_Position; float2 uvR : TEXCOORD0; float2 uvG : TEXCOORD1;
                 float2 uvB : TEXCOORD2; float2 weight : TEXCOORD3; };
VOutput main(VInput input) {
    VOutput output;
    output.position = mul(input.position, mul(entity_Xform, camera_VP));
    output.uvR = input.uvR;
    output.uvG = input.uvG;
    output.uvB = input.uvB;
    output.weight = float2(input.chroma.x, alpha);
    return output;
}
float4 PShader(VOutput input) : SV_Target {
    float r = diffuseTexture.Sample(diffuseSampler, input.uvR).r;
    float g = diffuseTexture.Sample(diffuseSampler, input.uvG).g;
    float b = diffuseTexture.Sample(diffuseSampler, input.uvB).b;
    return float4(float3(r, g, b) * input.weight.x, input.weight.y);
}
)";

const Rgba kMagenta{255, 0, 255, 255};

bool IsClear(const Rgba& pixel) {
    return pixel == kMagenta;
}

class DistortionImageTest : public D3D11DeviceTest {
protected:
    // A 64 x 64 eye image of 4 x 4 squares, white where the square's column and row add up to an even number.
    std::shared_ptr<Kest::ITexture> Checkerboard(Kest::IRenderingBackend& backend) {
        std::vector<Rgba> pixels;
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) {
                const bool white = (x / 16 + y / 16) % 2 == 0;
                pixels.push_back(white ? Rgba{255, 255, 255, 255} : Rgba{0, 0, 0, 255});
            }
        }
        Com<ID3D11Texture2D> texture;
        texture.p = MakePixelTexture(device, 64, 64, pixels);
        return backend.CreateTextureFromResource(texture);
    }

    // The first place on the row, right of the mesh's own edge and its faded border, where the checkerboard
    // turns between black and white.
    static int BoundaryOnRow(const Image& image, UINT row) {
        UINT x = 0;
        while (x < 64 && IsClear(image.At(x, row))) {
            ++x;
        }
        for (x += 6; x + 1 < 64; ++x) {
            if (std::abs(int(image.At(x, row).g) - int(image.At(x + 1, row).g)) > 100) {
                return int(x);
            }
        }
        return -1;
    }
};

// Drawn as the render loop draws the distortion pass: the eye camera with no head turn, each eye's viewport,
// each eye's mesh one unit in front.
TEST_F(DistortionImageTest, ACheckerboardEyeComesOutBarrelDistorted) {
    DisplayBackend backend(device, context, {0, 0, 256, 128});
    FakeHeadset headset;
    const Kest::EyeLayout layout = Kest::LayOutEyesSideBySide(backend, headset);
    auto display = backend.CreateRenderTexture(256, 128, false, "");
    display->SetClearColor(1, 0, 1, 1);
    display->Clear();
    display->BindTarget();

    const char* source = kChannelShader;
    auto shader = backend.CreateShader("Distortion", source, uint32_t(std::strlen(source) + 1));
    ASSERT_TRUE(shader->IsValid());
    shader->SetTexture(Checkerboard(backend));
    std::vector<Kest::Vertex> vertices;
    std::vector<uint32_t> indices;
    layout.eyeCamera->SetOrientation(0, 0, 0, 1);
    layout.eyeCamera->BindConstants();
    for (const auto& [eye, viewport] : {std::pair{Kest::EKXR_Eye::Left, layout.leftViewport},
                                        std::pair{Kest::EKXR_Eye::Right, layout.rightViewport}}) {
        Kest::BuildDistortionMesh(eye, layout.eyeViewRect, {0, 0, 1, 1}, vertices, indices);
        auto entity = backend.CreateEntity();
        entity->SetMesh(backend.CreateMesh(vertices, indices));
        entity->SetShader(shader);
        entity->GetTransform()->position = {0, 0, 1};
        entity->GetTransform()->Update();
        viewport->Bind();
        entity->Draw();
    }
    const Image image = ReadImage(device, context, display->GetTexture()->GetNativeTexture());

    // The corners are pulled in: the view's corners stay empty, while the middles of its edges are reached.
    for (const auto& [x, y] :
         {std::pair{4u, 4u}, std::pair{123u, 4u}, std::pair{4u, 123u}, std::pair{123u, 123u}}) {
        EXPECT_TRUE(IsClear(image.At(x, y))) << x << ", " << y;
    }
    const auto pixelOf = [](float ndc) { return UINT((ndc + 1.0f) * 64.0f); };
    const Kest::Vertex& leftMiddle = vertices[32 * 65 + 3];
    const Kest::Vertex& topMiddle = vertices[61 * 65 + 32];
    EXPECT_LT(leftMiddle.position[0], -0.85f);
    EXPECT_FALSE(IsClear(image.At(pixelOf(leftMiddle.position[0]), 40)));
    EXPECT_FALSE(IsClear(image.At(64, 127 - pixelOf(topMiddle.position[1]))));

    // The centre lines stay straight: the squares' middle boundary runs down the eye's middle column.
    for (const UINT row : {16u, 40u, 88u, 112u}) {
        EXPECT_GT(std::abs(int(image.At(61, row).g) - int(image.At(66, row).g)), 200) << "row " << row;
    }
    // A boundary off the centre bends towards it away from the middle row.
    const int nearMiddle = BoundaryOnRow(image, 46);
    const int nearTop = BoundaryOnRow(image, 19);
    ASSERT_GT(nearMiddle, 0);
    ASSERT_GT(nearTop, 0);
    EXPECT_GE(nearTop - nearMiddle, 2) << nearMiddle << " " << nearTop;

    // Red and blue are sampled apart, so that a boundary off the centre gets coloured fringes.
    int fringe = 0;
    for (int x = nearMiddle - 2; x <= nearMiddle + 2; ++x) {
        const Rgba pixel = image.At(UINT(x), 46);
        fringe = std::max(fringe, std::abs(int(pixel.r) - int(pixel.b)));
    }
    EXPECT_GT(fringe, 8);

    // Both eyes show the same.
    for (const auto& [x, y] :
         {std::pair{20u, 20u}, std::pair{40u, 90u}, std::pair{64u, 64u}, std::pair{100u, 50u}}) {
        EXPECT_EQ(image.At(x, y), image.At(x + 128, y)) << x << ", " << y;
    }
}

// The distortion pass's own shader takes red, green and blue each from its own coordinate: on an eye image
// whose three channels all rise steeply along one axis, a point off the centre along that axis shows the
// channels apart by what their coordinates are apart.
TEST_F(DistortionImageTest, TheDistortionShaderSamplesEachChannelAtItsOwnCoordinate) {
    constexpr float kSteepness = 40.0f; // levels of 255 per unit of the coordinate, times 255
    struct AxisCase {
        const char* name;
        int axis;   // 0: u, 1: v
        int vertex; // off the centre along that axis, in the mesh's 65 x 65 grid
    };
    for (const AxisCase& axisCase :
         {AxisCase{"along u", 0, 32 * 65 + 8}, AxisCase{"along v", 1, 56 * 65 + 32}}) {
        SCOPED_TRACE(axisCase.name);
        DisplayBackend backend(device, context, {0, 0, 256, 128});
        FakeHeadset headset;
        const Kest::EyeLayout layout = Kest::LayOutEyesSideBySide(backend, headset);
        std::vector<Kest::Vertex> vertices;
        std::vector<uint32_t> indices;
        Kest::BuildDistortionMesh(Kest::EKXR_Eye::Left, layout.eyeViewRect, {0, 0, 1, 1}, vertices, indices);
        const Kest::Vertex& probe = vertices[size_t(axisCase.vertex)];
        ASSERT_GT(probe.chroma, 0.99f);
        const float centre = probe.uvG[axisCase.axis];
        const auto ramp = [&](float coordinate) {
            return 128.0f + kSteepness * 255.0f * (coordinate - centre);
        };

        std::vector<Rgba> pixels;
        for (int y = 0; y < 256; ++y) {
            for (int x = 0; x < 256; ++x) {
                const float level = ramp((float(axisCase.axis == 0 ? x : y) + 0.5f) / 256.0f);
                const auto value = uint8_t(std::clamp(std::lround(level), 0l, 255l));
                pixels.push_back(Rgba{value, value, value, 255});
            }
        }
        Com<ID3D11Texture2D> eyeImage;
        eyeImage.p = MakePixelTexture(device, 256, 256, pixels);
        auto display = backend.CreateRenderTexture(256, 128, false, "");
        display->SetClearColor(1, 0, 1, 1);
        display->Clear();
        display->BindTarget();
        auto shader = backend.CreateShader("Shaders", Kest::kDistortionShader,
                                           uint32_t(std::strlen(Kest::kDistortionShader) + 1));
        ASSERT_TRUE(shader->IsValid());
        shader->SetTexture(backend.CreateTextureFromResource(eyeImage));
        auto entity = backend.CreateEntity();
        entity->SetMesh(backend.CreateMesh(vertices, indices));
        entity->SetShader(shader);
        entity->GetTransform()->position = {0, 0, 1};
        entity->GetTransform()->Update();
        layout.eyeCamera->SetOrientation(0, 0, 0, 1);
        layout.eyeCamera->BindConstants();
        layout.leftViewport->Bind();
        entity->Draw();
        const Image image = ReadImage(device, context, display->GetTexture()->GetNativeTexture());

        const auto pixelOf = [](float ndc) { return UINT((ndc + 1.0f) * 64.0f); };
        const Rgba seen = image.At(pixelOf(probe.position[0]), 127 - pixelOf(probe.position[1]));
        // Within a pixel of the vertex every coordinate moves alike, so the channels' differences are the
        // coordinates' differences.
        const float redFromGreen = ramp(probe.uvR[axisCase.axis]) - ramp(probe.uvG[axisCase.axis]);
        const float blueFromGreen = ramp(probe.uvB[axisCase.axis]) - ramp(probe.uvG[axisCase.axis]);
        ASSERT_GT(std::abs(redFromGreen), 12.0f) << "the probe is too near the centre";
        ASSERT_GT(std::abs(blueFromGreen), 12.0f) << "the probe is too near the centre";
        ASSERT_GT(std::abs(redFromGreen - blueFromGreen), 12.0f);
        EXPECT_NEAR(float(seen.r) - float(seen.g), redFromGreen, 5.0f)
            << int(seen.r) << " " << int(seen.g) << " " << int(seen.b);
        EXPECT_NEAR(float(seen.b) - float(seen.g), blueFromGreen, 5.0f)
            << int(seen.r) << " " << int(seen.g) << " " << int(seen.b);
        EXPECT_NEAR(float(seen.g), 128.0f, 60.0f) << "green is sampled at its own coordinate";
    }
}

} // namespace
