// Viewports and cameras: rectangles, the camera's defaults and matrices, the head orientation, and the bytes
// of the 64-byte camera constants.
#include <gtest/gtest.h>

#include "scene_fixture.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>

#include <array>
#include <cmath>
#include <optional>

namespace {

// expected holds edges rather than a size: right = x + width and bottom = y + height. For example,
// {1280, 0, 1280, 1440} gives right 2560.
struct RectCase {
    const char* name;
    std::optional<std::array<int, 4>> set; // x, y, width, height; none keeps the default
    Kest::IntRect expected;
};

TEST_F(SceneTest, ViewportRectanglesAndWhatTheyBind) {
    // The default rectangle is the full 2560 x 1440 target.
    const RectCase cases[] = {
        {"default", std::nullopt, {0, 0, 2560, 1440}},
        {"right eye", std::array<int, 4>{1280, 0, 1280, 1440}, {1280, 0, 2560, 1440}},
        {"empty", std::array<int, 4>{0, 0, 0, 0}, {0, 0, 0, 0}},
        {"negative origin", std::array<int, 4>{-5, 3, 10, 10}, {-5, 3, 5, 13}},
    };
    for (const RectCase& rect : cases) {
        // Each case uses a new viewport, so the default case is never affected by an earlier
        // SetRect.
        auto viewport = backend->CreateViewport();
        if (rect.set) {
            viewport->SetRect((*rect.set)[0], (*rect.set)[1], (*rect.set)[2], (*rect.set)[3]);
        }
        const Kest::IntRect got = viewport->GetRect();
        EXPECT_EQ(got.left, rect.expected.left) << rect.name;
        EXPECT_EQ(got.top, rect.expected.top) << rect.name;
        EXPECT_EQ(got.right, rect.expected.right) << rect.name;
        EXPECT_EQ(got.bottom, rect.expected.bottom) << rect.name;
        if (got.right == got.left) {
            continue; // a zero-width viewport is not for binding
        }
        viewport->Bind();
        UINT count = 1;
        D3D11_VIEWPORT bound{};
        // Reads back the single viewport that Bind set on the context.
        context->RSGetViewports(&count, &bound);
        ASSERT_EQ(count, 1u) << rect.name;
        // The bound viewport uses the rectangle's left and top as its origin, and right - left and
        // bottom - top as its size. For example, {-5, 3, 5, 13} binds 10 x 10 at (-5, 3).
        EXPECT_EQ(bound.TopLeftX, float(rect.expected.left)) << rect.name;
        EXPECT_EQ(bound.TopLeftY, float(rect.expected.top)) << rect.name;
        EXPECT_EQ(bound.Width, float(rect.expected.right - rect.expected.left)) << rect.name;
        EXPECT_EQ(bound.Height, float(rect.expected.bottom - rect.expected.top)) << rect.name;
        EXPECT_EQ(bound.MinDepth, 0.0f) << rect.name;
        EXPECT_EQ(bound.MaxDepth, 1.0f) << rect.name;
    }
}

TEST_F(SceneTest, ACameraOnANewViewportLooksAlongZWithANinetyDegreeView) {
    auto camera = backend->CreateCamera(backend->CreateViewport());
    // The aspect is width over height, 2560 / 1440, which is about 1.778.
    EXPECT_FLOAT_EQ(camera->aspect, 2560.0f / 1440.0f);
    EXPECT_FLOAT_EQ(camera->fieldOfViewDegrees, 90.0f);
    // 0.017453292 is pi / 180, the factor that converts degrees to radians.
    EXPECT_FLOAT_EQ(camera->fieldOfViewRadians, 90.0f * 0.017453292f);
    EXPECT_FLOAT_EQ(camera->nearPlane, 0.01f);
    EXPECT_FLOAT_EQ(camera->farPlane, 100.0f);
    EXPECT_EQ(camera->view, glm::mat4(1.0f));

    // Left-handed, clip depth -1 to 1: (column, row).
    const glm::mat4& projection = camera->projection;
    // With a 90 degree view, tan(45) = 1, so [0][0] = 1 / aspect = 1440 / 2560 = 0.5625 and [1][1]
    // = 1.
    EXPECT_NEAR(projection[0][0], 0.5625f, 1e-6f);
    EXPECT_NEAR(projection[1][1], 1.0f, 1e-6f);
    // With n = 0.01 and f = 100, [2][2] = (f + n) / (f - n) and [3][2] = -2fn / (f - n), which is
    // about -0.020002.
    EXPECT_NEAR(projection[2][2], 100.01f / 99.99f, 1e-6f);
    EXPECT_EQ(projection[2][3], 1.0f);
    EXPECT_NEAR(projection[3][2], -2.0f * 100.0f * 0.01f / 99.99f, 1e-6f);
    EXPECT_EQ(projection[3][3], 0.0f);
    // The nearest visible distance is about twice the near plane.
    const glm::vec4 nearest = projection * glm::vec4(0, 0, 2 * 100.0f * 0.01f / 100.01f, 1);
    EXPECT_NEAR(nearest.z / nearest.w, 0.0f, 1e-5f);
}

TEST_F(SceneTest, ACameraWithAGivenProjectionKeepsIt) {
    const glm::mat4 given = glm::perspectiveLH_NO(1.2f, 0.9f, 0.05f, 50.0f);
    auto camera = backend->CreateCameraWithProjection(backend->CreateViewport(), given);
    EXPECT_EQ(camera->projection, given);
    EXPECT_EQ(camera->view, glm::mat4(1.0f));
    // The near and far planes are not taken from the given matrix. They stay at 0.01 and 10, even
    // though the matrix was built with 0.05 and 50.
    EXPECT_FLOAT_EQ(camera->nearPlane, 0.01f);
    EXPECT_FLOAT_EQ(camera->farPlane, 10.0f);
}

TEST_F(SceneTest, TheCameraKeepsTheAspectItWasMadeWith) {
    auto viewport = backend->CreateViewport();
    auto camera = backend->CreateCamera(viewport);
    // Changing the rectangle after the camera is made does not recompute the aspect. The camera
    // still holds the same viewport object.
    viewport->SetRect(0, 0, 100, 100);
    EXPECT_FLOAT_EQ(camera->aspect, 2560.0f / 1440.0f);
    EXPECT_EQ(camera->viewport, viewport);
}

// The head's orientation is stored as its conjugate: with the head turned to face +x, a point on +x is
// straight ahead.
TEST_F(SceneTest, TheViewTurnsAgainstTheHead) {
    auto camera = backend->CreateCamera(backend->CreateViewport());
    const float half = std::sqrt(0.5f);
    // The arguments are x, y, z, w. (0, sqrt 0.5, 0, sqrt 0.5) is a 90 degree turn about y, and
    // the stored value has x, y and z negated.
    camera->SetOrientation(0.0f, half, 0.0f, half);
    EXPECT_FLOAT_EQ(camera->orientation.x, 0.0f);
    EXPECT_FLOAT_EQ(camera->orientation.y, -half);
    EXPECT_FLOAT_EQ(camera->orientation.w, half);
    // The point on +x maps to +z, which is straight ahead in the left-handed view.
    const glm::vec4 ahead = camera->view * glm::vec4(1, 0, 0, 1);
    EXPECT_NEAR(ahead.x, 0.0f, 1e-6f);
    EXPECT_NEAR(ahead.z, 1.0f, 1e-6f);

    camera->SetOrientation(0.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_EQ(camera->view, glm::mat4(1.0f));

    // Moving the eye takes effect at UpdateView.
    camera->position = {0, 0, -2};
    camera->UpdateView();
    const glm::vec4 origin = camera->view * glm::vec4(0, 0, 0, 1);
    EXPECT_NEAR(origin.z, 2.0f, 1e-6f);
}

// The shaders multiply row vectors, so register b0 gets the transpose of projection x view.
TEST_F(SceneTest, BindUploadsTheTransposedViewProjectionAndSetsTheViewport) {
    auto viewport = backend->CreateViewport();
    viewport->SetRect(10, 20, 300, 200);
    auto camera = backend->CreateCamera(viewport);
    // 0.01 + 0.04 + 0.09 = 0.14, so w = sqrt(0.86) makes the quaternion unit length.
    camera->SetOrientation(0.1f, 0.2f, 0.3f, std::sqrt(1.0f - 0.14f));
    camera->Bind();

    const std::vector<uint8_t> bytes = VertexConstants(0);
    // 64 bytes are 16 floats, exactly one 4 x 4 matrix.
    ASSERT_EQ(bytes.size(), 64u);
    const glm::mat4 product = camera->projection * camera->view;
    EXPECT_EQ(Floats(bytes), Floats(glm::transpose(product)));
    // The rotation makes the product differ from its transpose, so the equality check above really
    // tells the two layouts apart.
    EXPECT_NE(Floats(bytes), Floats(product));

    UINT count = 1;
    D3D11_VIEWPORT bound{};
    context->RSGetViewports(&count, &bound);
    // Binding the camera also binds its viewport, with origin (10, 20) and size 300 x 200.
    EXPECT_EQ(bound.TopLeftX, 10.0f);
    EXPECT_EQ(bound.Width, 300.0f);
}

} // namespace
