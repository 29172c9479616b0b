// The small value types of the sprite batch and font: two and four floats, and a 4 x 4 matrix of four rows
// used with row vectors (a point (x, y, z, 1) becomes x * row 0 + y * row 1 + z * row 2 + row 3).
#pragma once

namespace Toolkit {

struct SpriteFloat2 {
    float x = 0.0f;
    float y = 0.0f;
};

struct SpriteFloat4 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;
};

struct SpriteMatrix {
    float m[4][4];

    static constexpr SpriteMatrix Identity() {
        return {{{1.0f, 0.0f, 0.0f, 0.0f},
                 {0.0f, 1.0f, 0.0f, 0.0f},
                 {0.0f, 0.0f, 1.0f, 0.0f},
                 {0.0f, 0.0f, 0.0f, 1.0f}}};
    }
};

// A x B applies A first.
SpriteMatrix operator*(const SpriteMatrix& a, const SpriteMatrix& b);

} // namespace Toolkit
