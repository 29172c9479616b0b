// A staging texture's storage: the packed subresources the CPU maps and, for a combined depth-stencil format,
// the planes the device copies, kept in step on the host.
#include "texture.h"

#include <algorithm>
#include <cstring>

namespace kest::d3d11 {

HRESULT Texture::InitialiseStaging(const D3D11_SUBRESOURCE_DATA* data) {
    const VkDeviceSize total = StagingBytes();
    if (!gpu_.CreateHostBuffer(total, VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                               staging_)) {
        return E_OUTOFMEMORY;
    }
    std::memset(staging_.data, 0, total); // zero texels are zero planes
    if (data != nullptr) {
        Pack(data, staging_.data);
        if (copies_.Splits()) {
            ToCopyLayout(staging_.data, staging_.data + StagingCopyOffset(0));
        }
    }
    if (copies_.Splits()) {
        stagingNewer_.assign(SubresourceCount(), StagingNewer::Neither);
    }
    return S_OK;
}

VkDeviceSize Texture::StagingCopyOffset(uint32_t subresource) const {
    return copies_.Splits() ? SubresourceOffset(SubresourceCount()) + CopyOffset(subresource)
                            : SubresourceOffset(subresource);
}

VkDeviceSize Texture::StagingBytes() const {
    return StagingCopyOffset(SubresourceCount());
}

uint8_t* Texture::MapStaging(uint32_t subresource, bool writes) {
    uint8_t* texels = staging_.data + SubresourceOffset(subresource);
    if (copies_.Splits()) {
        StagingNewer& newer = stagingNewer_[subresource];
        if (newer == StagingNewer::Planes) {
            copies_.FromBuffer(staging_.data + StagingCopyOffset(subresource),
                               SubresourceSize(MipOf(subresource)), texels);
            newer = StagingNewer::Neither;
        }
        if (writes) {
            newer = StagingNewer::Texels;
        }
    }
    return texels;
}

void Texture::UnmapStaging(uint32_t subresource) {
    if (copies_.Splits() && stagingNewer_[subresource] == StagingNewer::Texels) {
        StagingTexelsToPlanes(subresource);
        stagingNewer_[subresource] = StagingNewer::Neither;
    }
}

// A subresource stays newer in its texels while it is mapped: a copy out of it before Unmap, which Direct3D
// does not allow, sees the CPU's writes up to then, as it would for any other format.
void Texture::PrepareStagingRead() {
    for (uint32_t sub = 0; sub < stagingNewer_.size(); ++sub) {
        if (stagingNewer_[sub] == StagingNewer::Texels) {
            StagingTexelsToPlanes(sub);
        }
    }
}

void Texture::StagingTexelsToPlanes(uint32_t subresource) {
    copies_.ToBuffer(staging_.data + SubresourceOffset(subresource), SubresourceSize(MipOf(subresource)),
                     staging_.data + StagingCopyOffset(subresource));
}

void Texture::StagingWrittenByDevice() {
    std::fill(stagingNewer_.begin(), stagingNewer_.end(), StagingNewer::Planes);
}

void Texture::StagingWrittenByDevice(uint32_t subresource) {
    if (subresource < stagingNewer_.size()) {
        stagingNewer_[subresource] = StagingNewer::Planes;
    }
}

VkDeviceSize Texture::StagingOffsetOf(uint32_t subresource, VkOffset3D offset) const {
    const uint32_t mip = MipOf(subresource);
    const uint32_t block = format_->compressed ? 4 : 1;
    return StagingCopyOffset(subresource) + VkDeviceSize(offset.z) * SlicePitch(mip) +
           VkDeviceSize(offset.y / block) * RowPitch(mip) +
           VkDeviceSize(offset.x / block) * format_->blockBytes;
}

VkBufferImageCopy Texture::StagingBoxCopy(uint32_t subresource, VkOffset3D offset,
                                          const FormatInfo& image) const {
    const uint32_t mip = MipOf(subresource);
    const uint32_t imageBlock = image.compressed ? 4 : 1;
    VkBufferImageCopy copy{};
    copy.bufferOffset = StagingOffsetOf(subresource, offset);
    copy.bufferRowLength = RowPitch(mip) / format_->blockBytes * imageBlock;
    copy.bufferImageHeight = RowCountOf(*format_, MipHeight(mip)) * imageBlock;
    return copy;
}

} // namespace kest::d3d11
