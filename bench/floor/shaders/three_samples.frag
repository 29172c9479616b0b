#version 450
// Red, green and blue each sampled at their own coordinates, weighted by the vertex colour weight.
layout(set = 0, binding = 0) uniform sampler2D source;

layout(location = 0) in vec2 uvR;
layout(location = 1) in vec2 uvG;
layout(location = 2) in vec2 uvB;
layout(location = 3) in vec2 weightAlpha;

layout(location = 0) out vec4 color;

void main() {
    vec4 g = texture(source, uvG);
    color = vec4(texture(source, uvR).r, g.g, texture(source, uvB).b, 1.0) * weightAlpha.x;
    color.a = weightAlpha.y * g.a;
}
