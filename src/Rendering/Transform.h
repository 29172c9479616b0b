// Where an entity sits: position, rotation and scale, and the matrices derived from them. The matrices change
// only when Update runs; whoever changes a field calls it before the next draw.
#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace Kest {

class Transform {
public:
    Transform();

    // Scales, then rotates about z, then y, then x (radians, used as given), then translates.
    void Update();

    glm::vec3 position{0.0f, 0.0f, 0.0f};
    glm::vec3 rotation{0.0f, 0.0f, 0.0f};
    glm::vec3 scale{1.0f, 1.0f, 1.0f};
    glm::mat4 translationMatrix{1.0f};
    glm::mat4 rotationMatrix{1.0f};
    glm::mat4 scaleMatrix{1.0f};
    glm::mat4 localMatrix{1.0f};
};

} // namespace Kest
