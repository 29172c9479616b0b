/*
 * Holds the render loop's HLSL sources as string constants. The two layer shaders come from one
 * macro template and differ only in the pixel shader's output alpha; the skybox is a separate
 * source. Each source carries both entry points, with the camera's view-projection in constant
 * buffer b0 and the entity's transform in b1. The layer shaders also read an opacity from b1 and
 * take per-vertex red, green and blue coordinates plus a chroma weight, which is what the
 * distortion mesh's vertices supply.
 */
#include "CompositorShaders.h"

namespace Kest {

// OUTPUT_ALPHA is spliced in by string-literal concatenation, so it must be a quoted HLSL
// expression over the pixel shader's locals. The vertex shader multiplies the row-vector position
// by entity_Xform, then by camera_VP, and packs the vertex chroma and the buffer's alpha into one
// float2. The pixel shader samples three times, taking red from uvR, green from uvG and blue from
// uvB. The chroma weight scales the whole colour, so a weight of 0 draws black, and the alpha lane
// of that product is then overwritten.
#define KEST_LAYER_SHADER(OUTPUT_ALPHA)                                                                      \
    "Texture2D diffuseTexture : register(t0);\n"                                                             \
    "SamplerState diffuseSampler : register(s0);\n"                                                          \
    "cbuffer CameraConstantsBuffer : register(b0) { float4x4 camera_VP; };\n"                                \
    "cbuffer EntityConstantsBuffer : register(b1) { float4x4 entity_Xform; float1 alpha; };\n"               \
    "struct VInput {\n"                                                                                      \
    "    float4 position : POSITION;\n"                                                                      \
    "    float2 uvR : TEXCOORD0;\n"                                                                          \
    "    float2 uvG : TEXCOORD1;\n"                                                                          \
    "    float2 uvB : TEXCOORD2;\n"                                                                          \
    "    float chroma : TEXCOORD3;\n"                                                                        \
    "};\n"                                                                                                   \
    "struct VOutput {\n"                                                                                     \
    "    float4 position : SV_POSITION;\n"                                                                   \
    "    float2 uvR : TEXCOORD0;\n"                                                                          \
    "    float2 uvG : TEXCOORD1;\n"                                                                          \
    "    float2 uvB : TEXCOORD2;\n"                                                                          \
    "    float2 chromaAlpha : TEXCOORD3;\n"                                                                  \
    "};\n"                                                                                                   \
    "VOutput main(VInput input) {\n"                                                                         \
    "    VOutput output;\n"                                                                                  \
    "    float4x4 mvp = mul(entity_Xform, camera_VP);\n"                                                     \
    "    output.position = mul(input.position, mvp);\n"                                                      \
    "    output.uvR = input.uvR;\n"                                                                          \
    "    output.uvG = input.uvG;\n"                                                                          \
    "    output.uvB = input.uvB;\n"                                                                          \
    "    output.chromaAlpha = float2(input.chroma, alpha.x);\n"                                              \
    "    return output;\n"                                                                                   \
    "}\n"                                                                                                    \
    "float4 PShader(VOutput input) : SV_TARGET {\n"                                                          \
    "    float4 red = diffuseTexture.Sample(diffuseSampler, input.uvR);\n"                                   \
    "    float4 green = diffuseTexture.Sample(diffuseSampler, input.uvG);\n"                                 \
    "    float4 blue = diffuseTexture.Sample(diffuseSampler, input.uvB);\n"                                  \
    "    float4 colour = float4(red.r, green.g, blue.b, 1.0) * input.chromaAlpha.x;\n"                       \
    "    colour.a = " OUTPUT_ALPHA ";\n"                                                                     \
    "    return colour;\n"                                                                                   \
    "}\n"

// The output alpha is only the entity opacity from b1: an alpha of 0.5 gives 0.5 whatever the
// texture holds.
const char kChromaticAberrationShader[] = KEST_LAYER_SHADER("input.chromaAlpha.y");
// The output alpha is the entity opacity times the alpha sampled at the green coordinate: with
// opacity 1, a texel of alpha 0.25 comes out at 0.25.
const char kDistortionShader[] = KEST_LAYER_SHADER("input.chromaAlpha.y * green.a");

#undef KEST_LAYER_SHADER

// The swizzle .xyww copies w into z, so after the perspective divide every skybox pixel lands at
// depth 1. The cube-map direction is the vertex's object-space position, measured from the cube's
// own origin. Here the entity buffer holds only the transform and no opacity.
const char kSkyboxShader[] = "TextureCube cubeMap : register(t0);\n"
                             "SamplerState diffuseSampler : register(s0);\n"
                             "cbuffer CameraConstantsBuffer : register(b0) { float4x4 camera_VP; };\n"
                             "cbuffer EntityConstantsBuffer : register(b1) { float4x4 entity_Xform; };\n"
                             "struct VOutput {\n"
                             "    float4 position : SV_POSITION;\n"
                             "    float3 direction : TEXCOORD0;\n"
                             "};\n"
                             "VOutput main(float4 pos : POSITION) {\n"
                             "    VOutput output;\n"
                             "    float4x4 mvp = mul(entity_Xform, camera_VP);\n"
                             "    output.position = mul(pos, mvp).xyww;\n"
                             "    output.direction = pos.xyz;\n"
                             "    return output;\n"
                             "}\n"
                             "float4 PShader(VOutput input) : SV_TARGET {\n"
                             "    return cubeMap.Sample(diffuseSampler, input.direction);\n"
                             "}\n";

} // namespace Kest
