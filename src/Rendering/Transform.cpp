/*
 * Rebuilds a Transform's matrices from its position, rotation and scale. The constructor runs
 * Update, so a new Transform starts with identity matrices.
 */
#include "Transform.h"

#include <glm/gtc/matrix_transform.hpp>

namespace Kest {

Transform::Transform() {
    Update();
}

void Transform::Update() {
    const glm::mat4 identity(1.0f);
    translationMatrix = glm::translate(identity, position);
    const glm::mat4 aboutX = glm::rotate(identity, rotation.x, glm::vec3(1.0f, 0.0f, 0.0f));
    const glm::mat4 aboutY = glm::rotate(identity, rotation.y, glm::vec3(0.0f, 1.0f, 0.0f));
    const glm::mat4 aboutZ = glm::rotate(identity, rotation.z, glm::vec3(0.0f, 0.0f, 1.0f));
    // Multiplied in x, y, z order, so z's rotation reaches a vector first.
    rotationMatrix = (aboutX * aboutY) * aboutZ;
    scaleMatrix = glm::scale(identity, scale);
    localMatrix = (translationMatrix * rotationMatrix) * scaleMatrix;
}

} // namespace Kest
