// Layer-internal: counts of what a device of the graphics layer keeps, for tests and tools that watch it.
#pragma once

#include <cstddef>

#include "../d3d11.h"

namespace kest::platform {

// Graphics pipelines the device has cached.
size_t CachedPipelineCount(ID3D11Device* device);
// Released objects whose Vulkan objects and memory the device still holds, waiting for the work that may use
// them to finish.
size_t DeferredDestructionCount(ID3D11Device* device);
// Bytes of device memory the device holds in blocks for its images (those of released images included, while
// it keeps them for the next ones); not the memory of staging textures or of images over host memory.
size_t ImageMemoryBytes(ID3D11Device* device);
// Live states, shaders and input layouts the device shares by their description or bytecode.
size_t SharedObjectCount(ID3D11Device* device);
// Copies of pixels between shared memory and a shared texture's own image that the device made, either way.
// None where the device's shared textures are their shared memory.
size_t SharedTextureTransferCount(ID3D11Device* device);
// Whether the device can make a shared texture's image of its shared memory (host memory import).
bool SharedTexturesInPlace(ID3D11Device* device);
// Whether a named or opened texture's image is its shared memory itself; false for any other resource. Two
// textures of one name on one device are one image only where both are.
bool TextureImageIsSharedMemory(ID3D11Resource* texture);
// Submissions the device has made to its queue so far: one-off work and the immediate context's batches.
size_t SubmittedWorkCount(ID3D11Device* device);
// One-off submissions (a texture's initial data) not yet seen to have run; never more than the bound the
// Direct3D layer's README gives.
size_t OneOffWorkInFlight(ID3D11Device* device);
// Whether a texture has an image yet: a shared texture made without initial data has none until it is first
// viewed or used.
bool TextureHasImage(ID3D11Resource* texture);

} // namespace kest::platform
