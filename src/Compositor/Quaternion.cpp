/*
 * Computes the rotation from a frame's orientation to the head's, falling back to the identity on
 * degenerate input.
 */
#include "Quaternion.h"

#include <cmath>

namespace Kest {

Quaternion ReprojectionQuaternion(const Quaternion& p, const Quaternion& h) {
    const float frameLength = p.x * p.x + p.y * p.y + p.z * p.z + p.w * p.w;
    if (!std::isfinite(frameLength) || frameLength == 0.0f) {
        return kIdentityQuaternion;
    }
    // conj(p) * h written out as a Hamilton product, with p's x, y and z negated.
    const Quaternion q{
        p.w * h.x - p.x * h.w - p.y * h.z + p.z * h.y,
        p.w * h.y + p.x * h.z - p.y * h.w - p.z * h.x,
        p.w * h.z - p.x * h.y + p.y * h.x - p.z * h.w,
        p.w * h.w + p.x * h.x + p.y * h.y + p.z * h.z,
    };
    const float length = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    // A product whose length overflows or is zero also gives the identity.
    if (!std::isfinite(length) || length == 0.0f) {
        return kIdentityQuaternion;
    }
    return {q.x / length, q.y / length, q.z / length, q.w / length};
}

} // namespace Kest
