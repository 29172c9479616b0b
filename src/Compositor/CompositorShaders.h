// The render loop's HLSL sources. Vertex entry "main", pixel entry "PShader"; the length handed to the
// compiler counts the terminating zero.
#pragma once

namespace Kest {

// Draws a client eye image with one texture coordinate per colour channel, at the entity's opacity.
extern const char kChromaticAberrationShader[];
// The distortion pass: as above, with the output alpha also multiplied by the sampled alpha.
extern const char kDistortionShader[];
// The skybox: samples the cube map in the direction of each cube vertex, at the greatest depth.
extern const char kSkyboxShader[];

} // namespace Kest
