// What every texture is, whatever its dimension: a Vulkan image kept in the GENERAL layout (a staging
// texture: a host buffer instead, each subresource packed one after the other, so that it can be mapped), its
// subresource arithmetic and its upload. The COM classes of the 1-D, 2-D and 3-D textures wrap it, so views,
// copies and mip generation work on this class alone.
#pragma once

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "d3d11.h"
#include "depth_stencil_copy.h"
#include "device_child.h"
#include "format_table.h"
#include "gpu.h"

namespace kest::d3d11 {

class Context;
class SharedSurface;

// The description fields the dimensions share; a 1-D texture has height and depth 1, a 2-D one depth 1, a 3-D
// one array size 1.
struct TextureShape {
    D3D11_RESOURCE_DIMENSION dimension = D3D11_RESOURCE_DIMENSION_UNKNOWN;
    uint32_t width = 1;
    uint32_t height = 1;
    uint32_t depth = 1;
    uint32_t mipLevels = 1;
    uint32_t arraySize = 1;
    DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
    D3D11_USAGE usage = D3D11_USAGE_DEFAULT;
    UINT bindFlags = 0;
    UINT miscFlags = 0;
};

// The fields every dimension's description has; the caller adds height, depth and array size.
template <class Description>
TextureShape CommonShape(const Description& desc, D3D11_RESOURCE_DIMENSION dimension) {
    TextureShape shape;
    shape.dimension = dimension;
    shape.width = desc.Width;
    shape.mipLevels = desc.MipLevels;
    shape.format = desc.Format;
    shape.usage = desc.Usage;
    shape.bindFlags = desc.BindFlags;
    shape.miscFlags = desc.MiscFlags;
    return shape;
}

class Texture : public DeviceChildBase {
public:
    ~Texture() override;

    const TextureShape& Shape() const { return shape_; }
    D3D11_RESOURCE_DIMENSION Dimension() const { return shape_.dimension; }
    const FormatInfo& Format() const { return *format_; }
    // The image, made here when the texture has none yet (a shared texture's, made at its first need).
    VkImage Image() const { return HasImage() || IsStaging() ? image_ : MakeImage(); }
    bool HasImage() const { return hasImage_.load(std::memory_order_acquire); }
    bool IsStaging() const { return shape_.usage == D3D11_USAGE_STAGING; }
    uint32_t MipLevels() const { return shape_.mipLevels; }
    uint32_t ArraySize() const { return shape_.arraySize; }
    uint32_t SubresourceCount() const { return shape_.mipLevels * shape_.arraySize; }
    uint32_t MipOf(uint32_t subresource) const { return subresource % shape_.mipLevels; }
    uint32_t LayerOf(uint32_t subresource) const { return subresource / shape_.mipLevels; }
    uint32_t MipWidth(uint32_t mip) const { return std::max(1u, shape_.width >> mip); }
    uint32_t MipHeight(uint32_t mip) const { return std::max(1u, shape_.height >> mip); }
    uint32_t MipDepth(uint32_t mip) const { return std::max(1u, shape_.depth >> mip); }
    // Packed layout of one subresource (staging storage and uploads): rows, then depth slices; each
    // subresource starts at a multiple of 4 bytes, as a copy of a depth image needs.
    uint32_t RowPitch(uint32_t mip) const { return RowPitchOf(*format_, MipWidth(mip)); }
    uint32_t SlicePitch(uint32_t mip) const { return RowPitch(mip) * RowCountOf(*format_, MipHeight(mip)); }
    uint32_t SubresourceSize(uint32_t mip) const { return SlicePitch(mip) * MipDepth(mip); }
    VkDeviceSize SubresourceOffset(uint32_t subresource) const;
    HostBuffer& Staging() { return staging_; }
    // The whole of one subresource, for copies between it and a buffer at `bufferOffset`.
    VkBufferImageCopy CopyRegion(uint32_t subresource, VkDeviceSize bufferOffset) const;

    // How the bytes of copies between the image and a buffer are laid out (depth_stencil_copy.h).
    const DepthStencilCopy& Copies() const { return copies_; }
    // Where one subresource starts in a buffer that holds every subresource as the device copies it: at
    // SubresourceOffset, but for a combined depth-stencil format a subresource is its two planes.
    VkDeviceSize CopyOffset(uint32_t subresource) const;
    // Appends the copies of one whole subresource between the image and such a buffer at `bufferOffset`.
    void AddCopyRegions(uint32_t subresource, VkDeviceSize bufferOffset,
                        std::vector<VkBufferImageCopy>& regions) const;

    // A staging texture's storage holds each subresource packed, as Map gives it; for a combined
    // depth-stencil format the planes the device copies follow them all, brought in step on the host at Map
    // and Unmap (texture_staging.cpp). Only the immediate context calls the functions below, which its
    // callers serialise.

    // Where the device copies a subresource to and from in the staging buffer.
    VkDeviceSize StagingCopyOffset(uint32_t subresource) const;
    // The packed subresource for the CPU, with what the device last copied into it; `writes` when the CPU
    // may write it.
    uint8_t* MapStaging(uint32_t subresource, bool writes);
    void UnmapStaging(uint32_t subresource);
    // Before the device (or a copy between staging textures) reads the planes: texels the CPU holds mapped
    // are put into them.
    void PrepareStagingRead();
    // The device, or a copy between staging textures, writes every subresource's planes, or one's.
    void StagingWrittenByDevice();
    void StagingWrittenByDevice(uint32_t subresource);
    // Where the texel (or block) at `offset` of a colour subresource lies in the staging buffer.
    VkDeviceSize StagingOffsetOf(uint32_t subresource, VkOffset3D offset) const;
    // The buffer side of a copy between a box of a colour subresource from `offset` and an image of `image`'s
    // format, one of whose texels is one of this texture's blocks or the other way round: where the box
    // starts and the rows and row length of the subresource in the image's texels.
    VkBufferImageCopy StagingBoxCopy(uint32_t subresource, VkOffset3D offset, const FormatInfo& image) const;
    // The bytes of the staging buffer.
    VkDeviceSize StagingBytes() const;

    // A named shared texture's pixels can be its shared memory itself: an image over host memory, in the
    // linear layout that every process's device gives it (shared_surface.h).
    // That layout on this device: the row pitch, and the bytes rounded up to the import alignment; false when
    // the device cannot put this texture in host memory.
    bool HostImageLayout(uint32_t& rowPitch, VkDeviceSize& bytes) const;
    // Naming: decides, against the thread that may be making the image, where the image will be. A texture
    // that has no image yet (one made with a sharing flag and no initial data, nothing viewed or used) is
    // given `pixels` (laid out with `rowPitch`, kept mapped by `owner`) to make its image over when first
    // needed, when `pixels` is not null and this device lays the image out that way: `inPlace`. `hadImage`:
    // it had an image already, which stays its own.
    struct NamedImage {
        bool inPlace = false;
        bool hadImage = false;
    };
    NamedImage ImageForName(uint8_t* pixels, uint32_t rowPitch, VkDeviceSize bytes,
                            std::shared_ptr<void> owner);
    // Makes the image at once over `bytes` of host memory at `pixels` (an opened texture's), which `owner`
    // keeps mapped until the image is gone. Fails, making nothing, where the texture has an image already or
    // this device would lay the pixels out otherwise.
    HRESULT UseHostImage(uint8_t* pixels, uint32_t rowPitch, VkDeviceSize bytes, std::shared_ptr<void> owner);
    // Whether the image is (or, named in place, will be) over host memory.
    bool InHostMemory() const { return inHostMemory_.load(std::memory_order_acquire); }
    // The image, for a view that keeps it (made here when the texture has none yet); null when it cannot be
    // made.
    VkImage ViewedImage() const {
        viewed_ = true;
        return TryImage();
    }

    // Null unless the texture was made with a sharing flag.
    SharedSurface* Surface() const { return surface_.get(); }
    // The immediate context records a write into the texture.
    void MarkWritten();

    // How an image gets its first layout (and zeros) in the immediate context's own stream, before the first
    // command that uses it: nothing is submitted for it when it is made.
    enum class FirstUse : uint8_t {
        Nothing, // in the GENERAL layout already
        Layout,  // over host memory: the layout only, which rewrites no byte of it
        Zero,    // of device memory: the layout, then zeros
    };
    // Taken once, by the immediate context, as it records that first use.
    FirstUse TakeFirstUse();
    bool AwaitsFirstUse() const { return firstUse_.load(std::memory_order_acquire) != FirstUse::Nothing; }
    // Takes in the newest published contents of a shared texture when they differ from this device's.
    void RefreshFromShared(Context& context);

protected:
    Texture(Device* device, const TextureShape& shape);
    // Makes the image (or the staging buffer) and fills it from `data`, one entry per subresource, mip-major
    // within each array slice; without data the contents are zero.
    HRESULT Initialise(const D3D11_SUBRESOURCE_DATA* data);

    std::unique_ptr<SharedSurface> surface_;

private:
    // Whether the device can make the image this texture describes.
    bool ImageSupported() const;
    // An image of device memory from the pool, awaiting `firstUse` in the immediate context.
    HRESULT CreateImage(FirstUse firstUse);
    VkImageCreateInfo ImageInfo() const;
    // A linear image that host memory can back, not yet bound; null when the device cannot make one.
    VkImage CreateHostImage() const;
    // The image of a texture made without one, at its first need, on whichever thread needs it; ends the
    // process when no memory is left for it (a view is refused instead: TryImage).
    VkImage MakeImage() const;
    VkImage TryImage() const;
    // Under imageMutex_: makes the image over the host memory given; false, making nothing, when it cannot.
    bool MakeHostImage(uint8_t* pixels, uint32_t rowPitch, VkDeviceSize bytes, std::shared_ptr<void> owner);
    void SetFirstUse(FirstUse use);
    // Copies `data` into `to`, packed as SubresourceOffset lays it out.
    void Pack(const D3D11_SUBRESOURCE_DATA* data, uint8_t* to) const;
    // Copies `data` into `to` as the device copies it into the image, laid out as CopyOffset says.
    void PackForCopy(const D3D11_SUBRESOURCE_DATA* data, uint8_t* to) const;
    // Every subresource packed at `packed` into `to` as the device copies it.
    void ToCopyLayout(const uint8_t* packed, uint8_t* to) const;
    HRESULT InitialiseStaging(const D3D11_SUBRESOURCE_DATA* data);
    void StagingTexelsToPlanes(uint32_t subresource);
    // SubresourceOffset, or with `asCopied` CopyOffset.
    VkDeviceSize OffsetOf(uint32_t subresource, bool asCopied) const;

    TextureShape shape_;
    const FormatInfo* format_;
    Gpu& gpu_;
    DepthStencilCopy copies_;
    // Thread rule: the image is made once, under imageMutex_, by whichever thread first needs it (a view, a
    // command of the immediate context) or at creation; the fields below it are written only there (and by
    // naming's ImageForName, under the same lock) and are then handed over by hasImage_'s release store,
    // which every reader loads with acquire. Nothing replaces an image once made.
    mutable std::mutex imageMutex_;
    std::atomic<bool> hasImage_{false};
    VkImage image_ = VK_NULL_HANDLE;
    ImageMemoryRange memory_;                    // from the device's pool: an image of device memory
    VkDeviceMemory hostMemory_ = VK_NULL_HANDLE; // imported: an image over host memory, its own
    HostBuffer staging_;
    // Per subresource of a staging texture whose planes are apart from its texels: which side is newer.
    enum class StagingNewer : uint8_t { Neither, Texels, Planes };
    std::vector<StagingNewer> stagingNewer_;
    std::shared_ptr<void> hostOwner_; // keeps the host memory under the image mapped
    // Naming in place: the host memory the image is to be made over at its first need.
    struct HostPixels {
        uint8_t* pixels = nullptr;
        uint32_t rowPitch = 0;
        VkDeviceSize bytes = 0;
        std::shared_ptr<void> owner;
    } namedPixels_;
    bool lazy_ = false; // made without an image, which its first need makes
    std::atomic<bool> inHostMemory_{false};
    std::atomic<FirstUse> firstUse_{FirstUse::Nothing};
    mutable std::atomic<bool> viewed_{false};
};

// The texture behind a resource interface of this layer, of any dimension; null for a buffer.
Texture* AsTexture(ID3D11Resource* resource);

// The number of levels of a full mip chain down from `largest` texels.
uint32_t MaxMipLevels(uint32_t largest);

} // namespace kest::d3d11
