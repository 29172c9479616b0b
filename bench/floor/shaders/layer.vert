#version 450
// The client layer: a quad over the whole eye target, texture coordinates per colour channel.
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 uvR;
layout(location = 2) in vec2 uvG;
layout(location = 3) in vec2 uvB;
layout(location = 4) in float chroma;

layout(push_constant) uniform Constants {
    mat4 transform;
    float alpha;
} constants;

layout(location = 0) out vec2 outR;
layout(location = 1) out vec2 outG;
layout(location = 2) out vec2 outB;
layout(location = 3) out vec2 weightAlpha;

void main() {
    gl_Position = constants.transform * vec4(position, 1.0);
    outR = uvR;
    outG = uvG;
    outB = uvB;
    weightAlpha = vec2(chroma, constants.alpha);
}
