// Transforms: the order in which scale, the three rotations and the translation apply, and that the matrices
// follow the fields only when Update runs.
#include <gtest/gtest.h>

#include "../../../src/Rendering/Transform.h"

#include <glm/gtc/matrix_transform.hpp>

#include <numbers>

namespace {

constexpr float QUARTER = std::numbers::pi_v<float> / 2.0f;

struct PlacementCase {
    const char* name;
    glm::vec3 position;
    glm::vec3 rotation;
    glm::vec3 scale;
    glm::vec3 point;
    glm::vec3 expected;
};

TEST(Transform, ScalesThenRotatesAboutZYXThenTranslates) {
    const PlacementCase cases[] = {
        {"identity", {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, {1, 2, 3}, {1, 2, 3}},
        {"scale before translation", {1, 0, 0}, {0, 0, 0}, {2, 2, 2}, {1, 0, 0}, {3, 0, 0}},
        {"about z", {0, 0, 0}, {0, 0, QUARTER}, {1, 1, 1}, {1, 0, 0}, {0, 1, 0}},
        {"about y", {0, 0, 0}, {0, QUARTER, 0}, {1, 1, 1}, {0, 0, 1}, {1, 0, 0}},
        // z first carries x to y, then x carries y to z; the other order would leave (0, 1, 0).
        {"z before x", {0, 0, 0}, {QUARTER, 0, QUARTER}, {1, 1, 1}, {1, 0, 0}, {0, 0, 1}},
        // z leaves z alone, then y carries it to x; the other order would go on to carry x to y.
        {"z before y", {0, 0, 0}, {0, QUARTER, QUARTER}, {1, 1, 1}, {0, 0, 1}, {1, 0, 0}},
        {"scale before rotation", {0, 0, 0}, {0, 0, QUARTER}, {1, 2, 1}, {0, 1, 0}, {-2, 0, 0}},
        {"rotation before translation", {0, 0, 5}, {0, QUARTER, 0}, {1, 1, 1}, {0, 0, 1}, {1, 0, 5}},
    };
    for (const PlacementCase& placement : cases) {
        Kest::Transform transform;
        transform.position = placement.position;
        transform.rotation = placement.rotation;
        transform.scale = placement.scale;
        transform.Update();
        const glm::vec4 moved = transform.localMatrix * glm::vec4(placement.point, 1.0f);
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(moved[axis], placement.expected[axis], 1e-5f) << placement.name << ", axis " << axis;
        }
        EXPECT_FLOAT_EQ(moved.w, 1.0f) << placement.name;
    }
}

TEST(Transform, RotationMatrixIsXTimesYTimesZ) {
    Kest::Transform transform;
    transform.rotation = {0.3f, -0.7f, 1.1f};
    transform.Update();
    const glm::mat4 identity(1.0f);
    const glm::mat4 x = glm::rotate(identity, 0.3f, glm::vec3(1, 0, 0));
    const glm::mat4 y = glm::rotate(identity, -0.7f, glm::vec3(0, 1, 0));
    const glm::mat4 z = glm::rotate(identity, 1.1f, glm::vec3(0, 0, 1));
    EXPECT_EQ(transform.rotationMatrix, x * y * z);
    EXPECT_NE(transform.rotationMatrix, z * y * x);
}

TEST(Transform, MatricesFollowTheFieldsOnlyAtUpdate) {
    Kest::Transform transform;
    EXPECT_EQ(transform.localMatrix, glm::mat4(1.0f));
    transform.position = {0, 0, 1};
    transform.scale = {3, 3, 3};
    EXPECT_EQ(transform.localMatrix, glm::mat4(1.0f));
    transform.Update();
    EXPECT_EQ(transform.translationMatrix[3], glm::vec4(0, 0, 1, 1));
    EXPECT_EQ(transform.scaleMatrix[0], glm::vec4(3, 0, 0, 0));
    EXPECT_EQ(transform.localMatrix * glm::vec4(1, 0, 0, 1), glm::vec4(3, 0, 1, 1));
}

} // namespace
