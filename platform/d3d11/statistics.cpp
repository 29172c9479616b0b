/*
 * Reports counters and flags from the layer's devices and textures to outside callers. Each device
 * query casts the public ID3D11Device pointer to the layer's own Device and reads one value from
 * it or its Gpu, so it expects a device created by this layer. A null device gives 0 or false. The
 * texture queries go through AsTexture and give false when no texture is found.
 */
#include "device.h"
#include "kest_platform/d3d11_statistics.h"
#include "pipeline_cache.h"
#include "shared_surface.h"
#include "texture.h"

namespace kest::platform {

size_t CachedPipelineCount(ID3D11Device* device) {
    return device != nullptr ? static_cast<d3d11::Device*>(device)->Pipelines().Count() : 0;
}

size_t DeferredDestructionCount(ID3D11Device* device) {
    return device != nullptr ? static_cast<d3d11::Device*>(device)->GetGpu().DeferredCount() : 0;
}

size_t ImageMemoryBytes(ID3D11Device* device) {
    return device != nullptr ? static_cast<d3d11::Device*>(device)->GetGpu().ImageMemory().HeldBytes() : 0;
}

size_t SharedObjectCount(ID3D11Device* device) {
    return device != nullptr ? static_cast<d3d11::Device*>(device)->SharedObjects().Count() : 0;
}

size_t SharedTextureTransferCount(ID3D11Device* device) {
    return device != nullptr ? static_cast<d3d11::Device*>(device)->SharedTransfers() : 0;
}

bool SharedTexturesInPlace(ID3D11Device* device) {
    // In-place sharing counts as available when the GPU's host import alignment is nonzero.
    return device != nullptr && static_cast<d3d11::Device*>(device)->GetGpu().hostImportAlignment != 0;
}

bool TextureImageIsSharedMemory(ID3D11Resource* texture) {
    const d3d11::Texture* found = d3d11::AsTexture(texture);
    // True only when the texture has a shared surface and that surface is in place.
    return found != nullptr && found->Surface() != nullptr && found->Surface()->InPlace();
}

size_t SubmittedWorkCount(ID3D11Device* device) {
    return device != nullptr ? static_cast<d3d11::Device*>(device)->GetGpu().WorkSubmitted() : 0;
}

size_t OneOffWorkInFlight(ID3D11Device* device) {
    return device != nullptr ? static_cast<d3d11::Device*>(device)->GetGpu().OneOffsInFlight() : 0;
}

bool TextureHasImage(ID3D11Resource* texture) {
    const d3d11::Texture* core = d3d11::AsTexture(texture);
    // False for a texture that has no image, as well as for anything AsTexture does not recognise.
    return core != nullptr && core->HasImage();
}

} // namespace kest::platform
