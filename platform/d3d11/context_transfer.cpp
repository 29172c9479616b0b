// Transfers: Map, UpdateSubresource, the copies, mip generation and read-back.
#include "context.h"
#include "context_trace.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "device.h"
#include "failure_injection.h"
#include "format_families.h"
#include "region_copy.h"

namespace kest::d3d11 {
namespace {

// A copy between depth images copies their aspects as they are, so both must be the one format; a depth image
// and a colour one have no aspect in common.
bool SameDepthFormat(const Texture& a, const Texture& b) {
    // Both sides must agree on having depth. Only when both do must their Vulkan formats also be
    // equal; two colour textures pass this check with any formats.
    return a.Format().depth == b.Format().depth &&
           (!a.Format().depth || a.Format().vkFormat == b.Format().vkFormat);
}

// A whole-resource copy needs identical dimension, extents, mip count and array size, a copyable
// format pair, equal block bytes and the same compression.
bool SameCopyShape(const Texture& a, const Texture& b) {
    const TextureShape& x = a.Shape();
    const TextureShape& y = b.Shape();
    return x.dimension == y.dimension && x.width == y.width && x.height == y.height && x.depth == y.depth &&
           x.mipLevels == y.mipLevels && x.arraySize == y.arraySize && CopyableFormats(x.format, y.format) &&
           a.Format().blockBytes == b.Format().blockBytes && a.Format().compressed == b.Format().compressed &&
           SameDepthFormat(a, b);
}

// `bytes` of the device's copy layout at `from` into `out` as Direct3D packs them.
void CopyOut(const DepthStencilCopy& copies, const uint8_t* from, size_t bytes, std::vector<uint8_t>& out) {
    // When the device splits depth and stencil into planes, FromBuffer repacks them into
    // Direct3D's interleaved order. Otherwise the bytes are copied as they are.
    if (copies.Splits()) {
        out.resize(bytes);
        copies.FromBuffer(from, bytes, out.data());
    } else {
        out.assign(from, from + bytes);
    }
}

} // namespace

HRESULT Context::Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP mapType, UINT,
                     D3D11_MAPPED_SUBRESOURCE* mapped) {
    // The output is cleared first, so every failure return below leaves it zeroed.
    if (mapped != nullptr) {
        *mapped = {};
    }
    // Tracing comes before validation, so failed and invalid calls are logged as well.
    if (IsAnyContextTraced()) {
        RecordContextCall(this, {platform::ContextTraceEntry::Call::Map, resource, mapType});
    }
    if (ShouldFail("Map")) {
        return E_FAIL;
    }
    if (Buffer* buffer = AsBuffer(resource)) {
        const D3D11_BUFFER_DESC& desc = buffer->Desc();
        // A buffer has only subresource 0 and needs somewhere to put the pointer.
        if (subresource != 0 || mapped == nullptr) {
            return E_INVALIDARG;
        }
        uint8_t* data = nullptr;
        // Dynamic buffers accept only WRITE_DISCARD, which starts a new write, and
        // WRITE_NO_OVERWRITE, which hands back the current data. Any read type is refused.
        if (desc.Usage == D3D11_USAGE_DYNAMIC) {
            if (mapType == D3D11_MAP_WRITE_DISCARD) {
                data = buffer->BeginWrite(false);
            } else if (mapType == D3D11_MAP_WRITE_NO_OVERWRITE) {
                data = buffer->CurrentData();
            } else {
                return E_INVALIDARG;
            }
        } else if (desc.Usage == D3D11_USAGE_STAGING) {
            // READ_WRITE counts as both read and write; WRITE counts as a write only.
            // WRITE_DISCARD and WRITE_NO_OVERWRITE sort above READ_WRITE in the enum, so the last
            // test refuses them for staging.
            const bool reads = mapType == D3D11_MAP_READ || mapType == D3D11_MAP_READ_WRITE;
            const bool writes = mapType != D3D11_MAP_READ;
            if ((reads && (desc.CPUAccessFlags & D3D11_CPU_ACCESS_READ) == 0) ||
                (writes && (desc.CPUAccessFlags & D3D11_CPU_ACCESS_WRITE) == 0) ||
                mapType > D3D11_MAP_READ_WRITE) {
                return E_INVALIDARG;
            }
            data = writes ? buffer->BeginWrite(true) : buffer->CurrentData();
        } else {
            return E_INVALIDARG;
        }
        mapped->pData = data;
        // A buffer is a single row, so both pitches are its full byte width.
        mapped->RowPitch = desc.ByteWidth;
        mapped->DepthPitch = desc.ByteWidth;
        return S_OK;
    }
    // Of the textures, only staging ones map; the subresource must exist and the type must be one
    // of the first three.
    Texture* texture = AsTexture(resource);
    if (texture == nullptr || !texture->IsStaging() || mapped == nullptr ||
        subresource >= texture->SubresourceCount() || mapType > D3D11_MAP_READ_WRITE) {
        return E_INVALIDARG;
    }
    // Copies into the staging texture must have finished before the CPU sees it.
    Submit();
    // The pitches belong to the subresource's mip level. Any type other than READ maps for
    // writing.
    const uint32_t mip = texture->MipOf(subresource);
    mapped->pData = texture->MapStaging(subresource, mapType != D3D11_MAP_READ);
    mapped->RowPitch = texture->RowPitch(mip);
    mapped->DepthPitch = texture->SlicePitch(mip);
    return S_OK;
}

// Buffers need no unmap here. An invalid texture or subresource is ignored without error.
void Context::Unmap(ID3D11Resource* resource, UINT subresource) {
    Texture* texture = AsTexture(resource);
    if (texture != nullptr && texture->IsStaging() && subresource < texture->SubresourceCount()) {
        texture->UnmapStaging(subresource);
    }
}

void Context::UpdateSubresource(ID3D11Resource* dst, UINT dstSubresource, const D3D11_BOX* box,
                                const void* data, UINT rowPitch, UINT depthPitch) {
    if (data == nullptr) {
        return;
    }
    if (Buffer* buffer = AsBuffer(dst)) {
        const UINT size = buffer->Desc().ByteWidth;
        // Only default-usage buffers, at subresource 0, take updates here; others are ignored.
        if (dstSubresource != 0 || buffer->Desc().Usage != D3D11_USAGE_DEFAULT) {
            return;
        }
        UINT begin = 0;
        UINT end = size;
        // Only left and right are used, both clamped to the size. Size 64 with left 16 and right
        // 100 writes bytes 16 to 63, 48 in all. An empty or inverted box writes nothing.
        if (box != nullptr) {
            begin = std::min(box->left, size);
            end = std::min(box->right, size);
            if (end <= begin) {
                return;
            }
        }
        // Callers here pass false only where the whole buffer is replaced (a discard map, a full
        // copy) and true where other bytes must survive: a partial box, a staging write.
        uint8_t* target = buffer->BeginWrite(begin != 0 || end != size);
        std::memcpy(target + begin, data, end - begin);
        return;
    }
    Texture* texture = AsTexture(dst);
    if (texture == nullptr || dstSubresource >= texture->SubresourceCount() ||
        texture->Shape().usage != D3D11_USAGE_DEFAULT) {
        return;
    }
    const FormatInfo& format = texture->Format();
    const uint32_t mip = texture->MipOf(dstSubresource);
    // Without a box the whole mip level is the region.
    D3D11_BOX region{0, 0, 0, texture->MipWidth(mip), texture->MipHeight(mip), texture->MipDepth(mip)};
    if (box != nullptr) {
        // A box must be non-empty and lie inside the mip. For compressed formats its left and top
        // must also fall on 4-texel block edges.
        if (box->right <= box->left || box->bottom <= box->top || box->back <= box->front ||
            box->right > region.right || box->bottom > region.bottom || box->back > region.back) {
            return;
        }
        region = *box;
        if (format.compressed && (region.left % 4 != 0 || region.top % 4 != 0)) {
            return;
        }
    }
    const uint32_t width = region.right - region.left;
    const uint32_t height = region.bottom - region.top;
    const uint32_t slices = region.back - region.front;
    const uint32_t packedPitch = RowPitchOf(format, width);
    const uint32_t rows = RowCountOf(format, height);
    // The caller's row pitch must cover a packed row unless there is only one row, and its depth
    // pitch must cover all rows unless there is only one slice. Otherwise the call is ignored.
    if ((rowPitch < packedPitch && rows > 1) || (slices > 1 && depthPitch < size_t(rowPitch) * rows)) {
        return;
    }
    const DepthStencilCopy& copies = texture->Copies();
    const VkDeviceSize packedBytes = VkDeviceSize(packedPitch) * rows * slices;
    HostBuffer upload;
    // BufferSize may return more than packedBytes when the format is split into planes.
    if (!gpu_.CreateHostBuffer(copies.BufferSize(packedBytes), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, upload)) {
        return;
    }
    // Texels that the device copies as planes are packed first, then split.
    std::vector<uint8_t> packed(copies.Splits() ? packedBytes : 0);
    uint8_t* to = copies.Splits() ? packed.data() : upload.data;
    // Rows are repacked tightly, dropping the caller's padding. Row r of slice s lands at
    // (s*rows+r)*packedPitch; with 4 rows and a 64-byte pitch, slice 1 row 2 lands at 384.
    for (uint32_t slice = 0; slice < slices; ++slice) {
        for (uint32_t row = 0; row < rows; ++row) {
            std::memcpy(to + (size_t(slice) * rows + row) * packedPitch,
                        static_cast<const uint8_t*>(data) + size_t(slice) * depthPitch +
                            size_t(row) * rowPitch,
                        packedPitch);
        }
    }
    if (copies.Splits()) {
        copies.ToBuffer(packed.data(), packedBytes, upload.data);
    }
    // The upload buffer lives with the recording batch's uploads until that batch is finished,
    // which destroys it.
    uploads_.push_back(upload);
    NoteWrite(texture);
    // The subresource comes from CopyRegion, the box from the region, and AddRegions expands the
    // copy into one region per plane when the format splits.
    VkBufferImageCopy copy = texture->CopyRegion(dstSubresource, 0);
    copy.imageOffset = {int32_t(region.left), int32_t(region.top), int32_t(region.front)};
    copy.imageExtent = {width, height, slices};
    std::vector<VkBufferImageCopy> regions;
    copies.AddRegions(copy, regions);
    // CommandsOutsideRendering ends any open pass, records the texture's first use and pending
    // clears, and adds a full barrier before the copy.
    vkCmdCopyBufferToImage(CommandsOutsideRendering({texture}), upload.buffer, texture->Image(),
                           VK_IMAGE_LAYOUT_GENERAL, static_cast<uint32_t>(regions.size()), regions.data());
}

// A whole-resource copy takes one of four routes, chosen by which sides are staging. The source is
// refreshed from its shared contents and the destination noted as written before anything is
// recorded.
void Context::CopyTextures(Texture* dst, Texture* src) {
    const uint32_t count = src->SubresourceCount();
    src->RefreshFromShared(*this);
    NoteWrite(dst);
    if (src->IsStaging()) {
        src->PrepareStagingRead();
    }
    if (dst->IsStaging()) {
        dst->StagingWrittenByDevice();
    }
    // Between two staging textures the host copies. Submit runs first, so device copies still
    // pending into either buffer have finished.
    if (src->IsStaging() && dst->IsStaging()) {
        Submit();
        std::memcpy(dst->Staging().data, src->Staging().data, src->StagingBytes());
        return;
    }
    VkCommandBuffer commands = CommandsOutsideRendering({dst, src});
    // From staging to an image: each subresource gets regions read from its offset in the staging
    // buffer.
    if (src->IsStaging()) {
        std::vector<VkBufferImageCopy> regions;
        for (uint32_t sub = 0; sub < count; ++sub) {
            dst->AddCopyRegions(sub, src->StagingCopyOffset(sub), regions);
        }
        vkCmdCopyBufferToImage(commands, src->Staging().buffer, dst->Image(), VK_IMAGE_LAYOUT_GENERAL,
                               static_cast<uint32_t>(regions.size()), regions.data());
        return;
    }
    if (dst->IsStaging()) {
        std::vector<VkBufferImageCopy> regions;
        for (uint32_t sub = 0; sub < count; ++sub) {
            src->AddCopyRegions(sub, dst->StagingCopyOffset(sub), regions);
        }
        vkCmdCopyImageToBuffer(commands, src->Image(), VK_IMAGE_LAYOUT_GENERAL, dst->Staging().buffer,
                               static_cast<uint32_t>(regions.size()), regions.data());
        return;
    }
    // Between two images: one region per mip level, covering every array layer at once.
    std::vector<VkImageCopy> regions;
    const VkImageAspectFlags aspects = AspectsOf(src->Format());
    for (uint32_t mip = 0; mip < src->MipLevels(); ++mip) {
        VkImageCopy region{};
        region.srcSubresource = {aspects, mip, 0, src->ArraySize()};
        region.dstSubresource = region.srcSubresource;
        region.extent = {src->MipWidth(mip), src->MipHeight(mip), src->MipDepth(mip)};
        regions.push_back(region);
    }
    vkCmdCopyImage(commands, src->Image(), VK_IMAGE_LAYOUT_GENERAL, dst->Image(), VK_IMAGE_LAYOUT_GENERAL,
                   static_cast<uint32_t>(regions.size()), regions.data());
}

// Copies only between resources of the same kind, size and format family; anything else is ignored, as
// Direct3D does.
void Context::CopyResource(ID3D11Resource* dst, ID3D11Resource* src) {
    // Null and self-copies are ignored.
    if (dst == nullptr || src == nullptr || dst == src) {
        return;
    }
    Buffer* dstBuffer = AsBuffer(dst);
    Buffer* srcBuffer = AsBuffer(src);
    // Two buffers copy on the host when their widths match and the destination is not immutable. A
    // buffer paired with a texture falls through and fails the texture test below.
    if (dstBuffer != nullptr && srcBuffer != nullptr) {
        if (dstBuffer->Desc().ByteWidth == srcBuffer->Desc().ByteWidth &&
            dstBuffer->Desc().Usage != D3D11_USAGE_IMMUTABLE) {
            std::memcpy(dstBuffer->BeginWrite(false), srcBuffer->CurrentData(), srcBuffer->Desc().ByteWidth);
        }
        return;
    }
    Texture* dstTexture = AsTexture(dst);
    Texture* srcTexture = AsTexture(src);
    if (dstTexture == nullptr || srcTexture == nullptr || !SameCopyShape(*dstTexture, *srcTexture) ||
        dstTexture->Shape().usage == D3D11_USAGE_IMMUTABLE) {
        return;
    }
    CopyTextures(dstTexture, srcTexture);
}

void Context::CopySubresourceRegion(ID3D11Resource* dst, UINT dstSubresource, UINT dstX, UINT dstY, UINT dstZ,
                                    ID3D11Resource* src, UINT srcSubresource, const D3D11_BOX* srcBox) {
    Texture* dstTexture = AsTexture(dst);
    Texture* srcTexture = AsTexture(src);
    RegionCopy region;
    // Every check comes before any state changes, so a rejected copy records nothing.
    // FitRegionCopy also fills in region.
    if (dstTexture == nullptr || srcTexture == nullptr ||
        dstTexture->Dimension() != srcTexture->Dimension() ||
        dstSubresource >= dstTexture->SubresourceCount() ||
        srcSubresource >= srcTexture->SubresourceCount() ||
        dstTexture->Shape().usage == D3D11_USAGE_IMMUTABLE ||
        !CopyableFormats(dstTexture->Shape().format, srcTexture->Shape().format) ||
        dstTexture->Format().blockBytes != srcTexture->Format().blockBytes ||
        !SameDepthFormat(*dstTexture, *srcTexture) ||
        !FitRegionCopy(*srcTexture, srcSubresource, srcBox, *dstTexture, dstSubresource, dstX, dstY, dstZ,
                       region)) {
        return;
    }
    srcTexture->RefreshFromShared(*this);
    NoteWrite(dstTexture);
    if (srcTexture->IsStaging() || dstTexture->IsStaging()) {
        CopyRegionWithStaging(dstTexture, dstSubresource, srcTexture, srcSubresource, region);
        return;
    }
    // A single subresource on each side, one layer; the extent is the source's.
    VkImageCopy copy{};
    const VkImageAspectFlags aspects = AspectsOf(srcTexture->Format());
    copy.srcSubresource = {aspects, srcTexture->MipOf(srcSubresource), srcTexture->LayerOf(srcSubresource),
                           1};
    copy.srcOffset = region.srcOffset;
    copy.dstSubresource = {aspects, dstTexture->MipOf(dstSubresource), dstTexture->LayerOf(dstSubresource),
                           1};
    copy.dstOffset = region.dstOffset;
    copy.extent = region.srcExtent;
    vkCmdCopyImage(CommandsOutsideRendering({dstTexture, srcTexture}), srcTexture->Image(),
                   VK_IMAGE_LAYOUT_GENERAL, dstTexture->Image(), VK_IMAGE_LAYOUT_GENERAL, 1, &copy);
}

// A staging texture is a buffer: the device copies between it and an image, the host between two of them. A
// depth-stencil region is a whole subresource of the same size on both sides, which the buffer holds as the
// device copies it (depth_stencil_copy.h); a colour region may be any box.
void Context::CopyRegionWithStaging(Texture* dst, uint32_t dstSubresource, Texture* src,
                                    uint32_t srcSubresource, const RegionCopy& region) {
    // Testing only the source is enough, since SameDepthFormat has already made both sides agree.
    const bool depth = src->Format().depth;
    if (src->IsStaging()) {
        src->PrepareStagingRead();
    }
    if (dst->IsStaging()) {
        dst->StagingWrittenByDevice(dstSubresource);
    }
    // Two staging textures copy on the host after Submit. memmove is used because source and
    // destination may be the same texture.
    if (src->IsStaging() && dst->IsStaging()) {
        Submit();
        uint8_t* to = dst->Staging().data;
        const uint8_t* from = src->Staging().data;
        // A depth region is a whole subresource, copied in the device's buffer layout.
        if (depth) {
            std::memmove(to + dst->StagingCopyOffset(dstSubresource),
                         from + src->StagingCopyOffset(srcSubresource),
                         src->Copies().BufferSize(src->SubresourceSize(src->MipOf(srcSubresource))));
            return;
        }
        // Rows of blocks: a texel of an uncompressed side is one block of a compressed other.
        const FormatInfo& format = src->Format();
        const uint32_t srcMip = src->MipOf(srcSubresource);
        const uint32_t dstMip = dst->MipOf(dstSubresource);
        // For compressed formats rowBytes and rows count in blocks. Each slice and row is
        // addressed by its own texture's pitches, since the two sides may differ.
        const size_t rowBytes = RowPitchOf(format, region.srcExtent.width);
        const uint32_t rows = RowCountOf(format, region.srcExtent.height);
        for (uint32_t slice = 0; slice < region.srcExtent.depth; ++slice) {
            for (uint32_t row = 0; row < rows; ++row) {
                const VkDeviceSize toAt = dst->StagingOffsetOf(dstSubresource, region.dstOffset) +
                                          VkDeviceSize(slice) * dst->SlicePitch(dstMip) +
                                          VkDeviceSize(row) * dst->RowPitch(dstMip);
                const VkDeviceSize fromAt = src->StagingOffsetOf(srcSubresource, region.srcOffset) +
                                            VkDeviceSize(slice) * src->SlicePitch(srcMip) +
                                            VkDeviceSize(row) * src->RowPitch(srcMip);
                std::memmove(to + toAt, from + fromAt, rowBytes);
            }
        }
        return;
    }
    // One side is staging and the other an image; these pick out which is which and their
    // subresources.
    Texture* staging = src->IsStaging() ? src : dst;
    Texture* image = src->IsStaging() ? dst : src;
    const uint32_t stagingSubresource = src->IsStaging() ? srcSubresource : dstSubresource;
    const uint32_t imageSubresource = src->IsStaging() ? dstSubresource : srcSubresource;
    std::vector<VkBufferImageCopy> regions;
    // Depth copies the whole image subresource to or from the staging subresource's offset.
    if (depth) {
        image->AddCopyRegions(imageSubresource, staging->StagingCopyOffset(stagingSubresource), regions);
    } else {
        // A colour box takes its buffer offset from the staging side's offset and its image offset
        // and extent from the image side of region.
        const bool imageIsSource = image == src;
        VkBufferImageCopy copy = staging->StagingBoxCopy(
            stagingSubresource, imageIsSource ? region.dstOffset : region.srcOffset, image->Format());
        copy.imageSubresource = image->CopyRegion(imageSubresource, 0).imageSubresource;
        copy.imageOffset = imageIsSource ? region.srcOffset : region.dstOffset;
        copy.imageExtent = imageIsSource ? region.srcExtent : region.dstExtent;
        regions.push_back(copy);
    }
    VkCommandBuffer commands = CommandsOutsideRendering({dst, src});
    // The direction follows which side is staging.
    if (src->IsStaging()) {
        vkCmdCopyBufferToImage(commands, staging->Staging().buffer, image->Image(), VK_IMAGE_LAYOUT_GENERAL,
                               static_cast<uint32_t>(regions.size()), regions.data());
    } else {
        vkCmdCopyImageToBuffer(commands, image->Image(), VK_IMAGE_LAYOUT_GENERAL, staging->Staging().buffer,
                               static_cast<uint32_t>(regions.size()), regions.data());
    }
}

void Context::GenerateMips(ID3D11ShaderResourceView* view) {
    auto* srv = static_cast<ShaderResourceView*>(view);
    if (srv == nullptr) {
        return;
    }
    Texture* texture = srv->GetTexture();
    // Only textures created with GENERATE_MIPS and in an uncompressed format are handled; others
    // are ignored.
    if ((texture->Shape().miscFlags & D3D11_RESOURCE_MISC_GENERATE_MIPS) == 0 ||
        texture->Format().compressed) {
        return;
    }
    const VkImageSubresourceRange& range = srv->Range();
    NoteWrite(texture);
    VkCommandBuffer commands = CommandsOutsideRendering({texture});
    // Each level is blitted from the one above it within the view's range. Base 0 with 4 levels
    // blits 0 to 1, then 1 to 2, then 2 to 3.
    for (uint32_t mip = range.baseMipLevel + 1; mip < range.baseMipLevel + range.levelCount; ++mip) {
        VkImageBlit blit{};
        blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, mip - 1, range.baseArrayLayer, range.layerCount};
        blit.srcOffsets[1] = {int32_t(texture->MipWidth(mip - 1)), int32_t(texture->MipHeight(mip - 1)),
                              int32_t(texture->MipDepth(mip - 1))};
        blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, mip, range.baseArrayLayer, range.layerCount};
        blit.dstOffsets[1] = {int32_t(texture->MipWidth(mip)), int32_t(texture->MipHeight(mip)),
                              int32_t(texture->MipDepth(mip))};
        vkCmdBlitImage(commands, texture->Image(), VK_IMAGE_LAYOUT_GENERAL, texture->Image(),
                       VK_IMAGE_LAYOUT_GENERAL, 1, &blit, VK_FILTER_LINEAR);
        // The barrier makes each blit finish writing before the next one reads that level.
        FullBarrier(commands);
    }
}

// Fills out with one subresource as Direct3D packs it, and returns false for a bad subresource or
// a failed submit.
bool Context::ReadSubresource(Texture* texture, UINT subresource, std::vector<uint8_t>& out) {
    if (texture == nullptr || subresource >= texture->SubresourceCount()) {
        return false;
    }
    const uint32_t size = texture->SubresourceSize(texture->MipOf(subresource));
    const DepthStencilCopy& copies = texture->Copies();
    // A staging texture already lives in a host buffer: after Submit it is read directly, with no
    // copy.
    if (texture->IsStaging()) {
        Submit();
        texture->PrepareStagingRead();
        CopyOut(copies, texture->Staging().data + texture->StagingCopyOffset(subresource), size, out);
        return true;
    }
    texture->RefreshFromShared(*this);
    HostBuffer readback;
    // Any other texture is copied into a temporary host buffer sized for the device layout.
    if (!gpu_.CreateHostBuffer(copies.BufferSize(size), VK_BUFFER_USAGE_TRANSFER_DST_BIT, readback)) {
        return false;
    }
    std::vector<VkBufferImageCopy> regions;
    texture->AddCopyRegions(subresource, 0, regions);
    vkCmdCopyImageToBuffer(CommandsOutsideRendering({texture}), texture->Image(), VK_IMAGE_LAYOUT_GENERAL,
                           readback.buffer, static_cast<uint32_t>(regions.size()), regions.data());
    // Submit waits for the batch, so the readback holds the copied data when ok is true.
    const bool ok = Submit();
    if (ok) {
        CopyOut(copies, readback.data, size, out);
    }
    // The temporary buffer is destroyed whether or not the submit succeeded.
    gpu_.DestroyHostBuffer(readback);
    return ok;
}

} // namespace kest::d3d11
