// Head orientations as they cross the frame record and the render loop: four floats x, y, z, w.
#pragma once

namespace Kest {

struct Quaternion {
    float x;
    float y;
    float z;
    float w;
};

constexpr Quaternion kIdentityQuaternion{0.0f, 0.0f, 0.0f, 1.0f};

// The rotation from the orientation a frame was rendered with (frame) to the head's newest one (head):
// normalise(conj(frame) * head). A frame orientation that is zero or not finite, which only a faulty client
// writes, gives the identity: the frame is drawn where it was rendered.
Quaternion ReprojectionQuaternion(const Quaternion& frame, const Quaternion& head);

} // namespace Kest
