/*
 * Creates the Vulkan image views behind Direct3D shader-resource, render-target and depth-stencil
 * views. Each Create fills in a whole-texture description when none is given and resolves
 * DXGI_FORMAT_UNKNOWN to the texture's format. It then checks the view format against the
 * texture's and turns the view dimension into a Vulkan subresource range. It returns S_FALSE when
 * no out pointer is given, and otherwise hands the new view to HandOut with its view type, aspects
 * and usage. ViewBase::CreateImageView makes the Vulkan view over the texture's image, and the
 * destructor defers its destruction through the Gpu.
 */
#include "views.h"

#include "device.h"

namespace kest::d3d11 {
namespace {

// Two formats may view the same storage when they have the same Vulkan layout size (the image is created
// mutable when its format is typeless).
bool CompatibleViewFormat(const Texture& texture, DXGI_FORMAT viewFormat) {
    // The texture's own format is accepted even when it is typeless, so callers must reject
    // typeless view formats themselves.
    const DXGI_FORMAT own = texture.Shape().format;
    if (viewFormat == own) {
        return true;
    }
    const FormatInfo& view = GetFormatInfo(viewFormat);
    const FormatInfo& base = texture.Format();
    if (view.vkFormat == VK_FORMAT_UNDEFINED || view.typeless) {
        return false;
    }
    if (view.vkFormat == base.vkFormat) {
        return true;
    }
    // For a typeless texture with 4-byte blocks, any uncompressed, non-depth, non-typeless format
    // with 4-byte blocks may view it.
    return base.typeless && view.blockBytes == base.blockBytes && view.compressed == base.compressed &&
           view.depth == base.depth;
}

// The mips and layers a shader-resource view names, as a Vulkan range; a mip count of 0 or -1 stands for
// every level from the most detailed one down. False when they fall outside the texture.
bool SampledRange(uint32_t mostDetailed, uint32_t mips, uint32_t firstLayer, uint32_t layers,
                  uint32_t mipLevels, uint32_t arraySize, VkImageSubresourceRange& range) {
    // With 5 mips and mostDetailed 2, a count of 0 or -1 becomes 3. When mostDetailed is already
    // past the chain it becomes 0, which the next test refuses.
    if (mips == UINT32_MAX || mips == 0) {
        mips = mostDetailed < mipLevels ? mipLevels - mostDetailed : 0;
    }
    if (mostDetailed >= mipLevels || mips == 0 || mostDetailed + mips > mipLevels || layers == 0 ||
        firstLayer + layers > arraySize) {
        return false;
    }
    // The aspect mask is left 0 here, because CreateImageView sets it from the caller's aspects.
    range = {0, mostDetailed, mips, firstLayer, layers};
    return true;
}

// The mip and layers a render-target or depth-stencil view names: both kinds draw into one mip of a
// two-dimensional texture, or of a range of its array layers. False for another dimension or a range
// outside the texture. (The aspects are the caller's.)
template <class Desc, class Dimension>
bool AttachmentRange(const Desc& desc, Dimension single, Dimension array, const D3D11_TEXTURE2D_DESC& texture,
                     VkImageSubresourceRange& range) {
    // These defaults are what a single, non-array view uses: one layer starting at layer 0.
    uint32_t mip = 0;
    uint32_t firstLayer = 0;
    uint32_t layers = 1;
    if (desc.ViewDimension == single) {
        mip = desc.Texture2D.MipSlice;
    } else if (desc.ViewDimension == array) {
        mip = desc.Texture2DArray.MipSlice;
        firstLayer = desc.Texture2DArray.FirstArraySlice;
        layers = desc.Texture2DArray.ArraySize;
    } else {
        return false;
    }
    // A render target names a single mip, so only the mip index is bounded. The layers must lie
    // inside ArraySize.
    if (mip >= texture.MipLevels || layers == 0 || firstLayer + layers > texture.ArraySize) {
        return false;
    }
    range = {0, mip, 1, firstLayer, layers};
    return true;
}

// The view type follows the layer count, not the described dimension, so an array view of one
// layer gets a plain 2D view: ArraySize 1 gives VK_IMAGE_VIEW_TYPE_2D.
VkImageViewType AttachmentViewType(const VkImageSubresourceRange& range) {
    return range.layerCount > 1 ? VK_IMAGE_VIEW_TYPE_2D_ARRAY : VK_IMAGE_VIEW_TYPE_2D;
}

} // namespace

// resource_ is the interface that GetResource returns, and texture_ is the texture whose image the
// view is made over.
ViewBase::ViewBase(Device* device, Texture* texture, ID3D11Resource* resource)
    : DeviceChildBase(device), texture_(texture), resource_(resource) {}

ViewBase::~ViewBase() {
    if (view_ != VK_NULL_HANDLE) {
        Gpu* gpu = &OwnerDevice()->GetGpu();
        VkImageView view = view_;
        // The handle and the Gpu are captured by value, because the view object is gone by the
        // time the deferred call runs.
        gpu->DeferDestroy([gpu, view] { vkDestroyImageView(gpu->device, view, nullptr); });
    }
}

HRESULT ViewBase::CreateImageView(VkImageViewType type, DXGI_FORMAT format, VkImageAspectFlags aspects,
                                  VkImageSubresourceRange range, VkImageUsageFlags usage) {
    const FormatInfo& info = GetFormatInfo(format);
    range.aspectMask = aspects;
    // The usage struct limits the view to the one use it is made for, rather than every usage the
    // image was created with.
    VkImageViewUsageCreateInfo usageInfo{VK_STRUCTURE_TYPE_IMAGE_VIEW_USAGE_CREATE_INFO};
    usageInfo.usage = usage;
    VkImageViewCreateInfo viewInfo{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    viewInfo.pNext = &usageInfo;
    viewInfo.image = texture_->ViewedImage(); // a shared texture's image may be made here
    // The texture may have no image to give, and then no view is made.
    if (viewInfo.image == VK_NULL_HANDLE) {
        return E_OUTOFMEMORY;
    }
    viewInfo.viewType = type;
    viewInfo.format = OwnerDevice()->GetGpu().DeviceFormat(info.vkFormat);
    // Only sampled views take the format's swizzle. Attachments get a zero-initialised mapping,
    // which is the identity.
    viewInfo.components = usage == VK_IMAGE_USAGE_SAMPLED_BIT ? info.swizzle : VkComponentMapping{};
    viewInfo.subresourceRange = range;
    if (vkCreateImageView(OwnerDevice()->GetGpu().device, &viewInfo, nullptr, &view_) != VK_SUCCESS) {
        // view_ is reset so that the destructor does not try to destroy a view that was never
        // made.
        view_ = VK_NULL_HANDLE;
        return E_OUTOFMEMORY;
    }
    // These fields are recorded only once creation has succeeded. format_ holds the device's
    // format, not the DXGI one.
    range_ = range;
    format_ = viewInfo.format;
    type_ = type;
    return S_OK;
}

void ViewBase::GetResourceImpl(ID3D11Resource** resource) {
    if (resource == nullptr) {
        return;
    }
    // The caller receives its own reference, taken before the pointer is handed out.
    resource_->AddRef();
    *resource = resource_;
}

// ---- shader-resource views ----

namespace {

// The view Direct3D makes when none is described: the whole texture, as its dimension, array and cube flag
// say.
D3D11_SHADER_RESOURCE_VIEW_DESC WholeTextureView(const TextureShape& t) {
    // Direct3D's description holds the per-dimension fields in a union whose first fields line up.
    // Writing the array form therefore also sets the plain form's MostDetailedMip and MipLevels.
    D3D11_SHADER_RESOURCE_VIEW_DESC desc{};
    desc.Format = t.format;
    switch (t.dimension) {
    case D3D11_RESOURCE_DIMENSION_TEXTURE1D:
        desc.ViewDimension =
            t.arraySize > 1 ? D3D11_SRV_DIMENSION_TEXTURE1DARRAY : D3D11_SRV_DIMENSION_TEXTURE1D;
        desc.Texture1DArray = {0, t.mipLevels, 0, t.arraySize};
        break;
    case D3D11_RESOURCE_DIMENSION_TEXTURE3D:
        desc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE3D;
        desc.Texture3D = {0, t.mipLevels};
        break;
    default:
        if ((t.miscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) != 0) {
            desc.ViewDimension =
                t.arraySize > 6 ? D3D11_SRV_DIMENSION_TEXTURECUBEARRAY : D3D11_SRV_DIMENSION_TEXTURECUBE;
            // Six layers make one cube, so an arraySize of 12 gives a cube array of 2 cubes, while
            // exactly 6 gives a plain cube.
            desc.TextureCubeArray = {0, t.mipLevels, 0, t.arraySize / 6};
        } else if (t.arraySize > 1) {
            desc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DARRAY;
            desc.Texture2DArray = {0, t.mipLevels, 0, t.arraySize};
        } else {
            desc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
            desc.Texture2D = {0, t.mipLevels};
        }
        break;
    }
    return desc;
}

// What a shader-resource view's dimension names: the Vulkan view type, the texture dimension it needs and its
// mips and layers. False for a dimension this layer does not view.
struct SampledViewParts {
    VkImageViewType type;
    // This is the texture dimension the view needs. Create refuses a view whose dimension differs
    // from the texture's.
    D3D11_RESOURCE_DIMENSION resource;
    // A cube view is allowed only on a texture created with the cube flag.
    bool cube;
    uint32_t mostDetailed;
    uint32_t mips;
    uint32_t firstLayer;
    uint32_t layers;
};

// A cube always covers layers 0 to 5. A cube array starts at First2DArrayFace and covers
// NumCubes*6 layers, so a first face of 6 with 2 cubes covers layers 6 to 17.
bool PartsOf(const D3D11_SHADER_RESOURCE_VIEW_DESC& desc, SampledViewParts& parts) {
    constexpr auto k1D = D3D11_RESOURCE_DIMENSION_TEXTURE1D;
    constexpr auto k2D = D3D11_RESOURCE_DIMENSION_TEXTURE2D;
    constexpr auto k3D = D3D11_RESOURCE_DIMENSION_TEXTURE3D;
    switch (desc.ViewDimension) {
    case D3D11_SRV_DIMENSION_TEXTURE1D:
        parts = {VK_IMAGE_VIEW_TYPE_1D,    k1D, false, desc.Texture1D.MostDetailedMip,
                 desc.Texture1D.MipLevels, 0,   1};
        return true;
    case D3D11_SRV_DIMENSION_TEXTURE1DARRAY:
        parts = {VK_IMAGE_VIEW_TYPE_1D_ARRAY,
                 k1D,
                 false,
                 desc.Texture1DArray.MostDetailedMip,
                 desc.Texture1DArray.MipLevels,
                 desc.Texture1DArray.FirstArraySlice,
                 desc.Texture1DArray.ArraySize};
        return true;
    case D3D11_SRV_DIMENSION_TEXTURE2D:
        parts = {VK_IMAGE_VIEW_TYPE_2D,    k2D, false, desc.Texture2D.MostDetailedMip,
                 desc.Texture2D.MipLevels, 0,   1};
        return true;
    case D3D11_SRV_DIMENSION_TEXTURE2DARRAY:
        parts = {VK_IMAGE_VIEW_TYPE_2D_ARRAY,
                 k2D,
                 false,
                 desc.Texture2DArray.MostDetailedMip,
                 desc.Texture2DArray.MipLevels,
                 desc.Texture2DArray.FirstArraySlice,
                 desc.Texture2DArray.ArraySize};
        return true;
    case D3D11_SRV_DIMENSION_TEXTURECUBE:
        parts = {VK_IMAGE_VIEW_TYPE_CUBE,    k2D, true, desc.TextureCube.MostDetailedMip,
                 desc.TextureCube.MipLevels, 0,   6};
        return true;
    case D3D11_SRV_DIMENSION_TEXTURECUBEARRAY:
        parts = {VK_IMAGE_VIEW_TYPE_CUBE_ARRAY,
                 k2D,
                 true,
                 desc.TextureCubeArray.MostDetailedMip,
                 desc.TextureCubeArray.MipLevels,
                 desc.TextureCubeArray.First2DArrayFace,
                 desc.TextureCubeArray.NumCubes * 6};
        return true;
    case D3D11_SRV_DIMENSION_TEXTURE3D:
        parts = {VK_IMAGE_VIEW_TYPE_3D,    k3D, false, desc.Texture3D.MostDetailedMip,
                 desc.Texture3D.MipLevels, 0,   1};
        return true;
    default:
        return false;
    }
}

} // namespace

HRESULT ShaderResourceView::Create(Device* device, ID3D11Resource* resource,
                                   const D3D11_SHADER_RESOURCE_VIEW_DESC* requested,
                                   ID3D11ShaderResourceView** out) {
    // Only textures, and only those bound as shader resources, can be viewed this way.
    Texture* texture = AsTexture(resource);
    if (texture == nullptr || (texture->Shape().bindFlags & D3D11_BIND_SHADER_RESOURCE) == 0) {
        return E_INVALIDARG;
    }
    const TextureShape& t = texture->Shape();
    // The request is copied, so resolving its format never alters the caller's description.
    D3D11_SHADER_RESOURCE_VIEW_DESC desc = requested != nullptr ? *requested : WholeTextureView(t);
    if (desc.Format == DXGI_FORMAT_UNKNOWN) {
        desc.Format = t.format;
    }
    // A typeless format is refused even when it is the texture's own, because a view needs a
    // concrete format.
    if (!CompatibleViewFormat(*texture, desc.Format) || GetFormatInfo(desc.Format).typeless) {
        return E_INVALIDARG;
    }
    SampledViewParts parts;
    // A view dimension that does not match the texture is refused, such as a 2D view of a 3D
    // texture.
    if (!PartsOf(desc, parts) || parts.resource != t.dimension ||
        (parts.cube && (t.miscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) == 0)) {
        return E_INVALIDARG;
    }
    VkImageSubresourceRange range;
    if (!SampledRange(parts.mostDetailed, parts.mips, parts.firstLayer, parts.layers, t.mipLevels,
                      t.arraySize, range)) {
        return E_INVALIDARG;
    }
    if (out == nullptr) {
        return S_FALSE;
    }
    auto* view = new ShaderResourceView(device, texture, resource);
    view->desc_ = desc;
    // Depth formats are sampled through their depth aspect, and every other format through its
    // colour aspect.
    return HandOut(view, out, parts.type, desc.Format,
                   GetFormatInfo(desc.Format).depth ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT,
                   range, VK_IMAGE_USAGE_SAMPLED_BIT);
}

// ---- render-target views ----

HRESULT RenderTargetView::Create(Device* device, ID3D11Resource* resource,
                                 const D3D11_RENDER_TARGET_VIEW_DESC* requested,
                                 ID3D11RenderTargetView** out) {
    // Attachments are made only over two-dimensional textures that carry the matching bind flag.
    Texture2D* texture = AsTexture2D(resource);
    if (texture == nullptr || (texture->Desc().BindFlags & D3D11_BIND_RENDER_TARGET) == 0) {
        return E_INVALIDARG;
    }
    const D3D11_TEXTURE2D_DESC& t = texture->Desc();
    // With no request, the view covers the whole array from mip 0, or mip 0 of a single texture.
    // The zero-initialised MipSlice supplies mip 0 in the single case.
    D3D11_RENDER_TARGET_VIEW_DESC desc{};
    if (requested == nullptr) {
        desc.Format = t.Format;
        if (t.ArraySize > 1) {
            desc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DARRAY;
            desc.Texture2DArray = {0, 0, t.ArraySize};
        } else {
            desc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
        }
    } else {
        desc = *requested;
    }
    if (desc.Format == DXGI_FORMAT_UNKNOWN) {
        desc.Format = t.Format;
    }
    if (!CompatibleViewFormat(*texture, desc.Format) || GetFormatInfo(desc.Format).typeless) {
        return E_INVALIDARG;
    }
    VkImageSubresourceRange range;
    if (!AttachmentRange(desc, D3D11_RTV_DIMENSION_TEXTURE2D, D3D11_RTV_DIMENSION_TEXTURE2DARRAY, t, range)) {
        return E_INVALIDARG;
    }
    if (out == nullptr) {
        return S_FALSE;
    }
    auto* view = new RenderTargetView(device, texture, resource);
    view->desc_ = desc;
    // Render targets draw through the colour aspect only.
    return HandOut(view, out, AttachmentViewType(range), desc.Format, VK_IMAGE_ASPECT_COLOR_BIT, range,
                   VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT);
}

// ---- depth-stencil views ----

HRESULT DepthStencilView::Create(Device* device, ID3D11Resource* resource,
                                 const D3D11_DEPTH_STENCIL_VIEW_DESC* requested,
                                 ID3D11DepthStencilView** out) {
    Texture2D* texture = AsTexture2D(resource);
    if (texture == nullptr || (texture->Desc().BindFlags & D3D11_BIND_DEPTH_STENCIL) == 0) {
        return E_INVALIDARG;
    }
    const D3D11_TEXTURE2D_DESC& t = texture->Desc();
    D3D11_DEPTH_STENCIL_VIEW_DESC desc{};
    if (requested == nullptr) {
        desc.Format = t.Format;
        desc.ViewDimension =
            t.ArraySize > 1 ? D3D11_DSV_DIMENSION_TEXTURE2DARRAY : D3D11_DSV_DIMENSION_TEXTURE2D;
        // The array fields are written even for a single texture. Its MipSlice shares its place
        // with Texture2D.MipSlice, so mip 0 is selected either way.
        desc.Texture2DArray = {0, 0, t.ArraySize};
    } else {
        desc = *requested;
    }
    if (desc.Format == DXGI_FORMAT_UNKNOWN) {
        desc.Format = t.Format;
    }
    const FormatInfo& info = GetFormatInfo(desc.Format);
    // Only depth formats can make a depth-stencil view, and a typeless one is refused, as for the
    // other kinds.
    if (!info.depth || info.typeless || !CompatibleViewFormat(*texture, desc.Format)) {
        return E_INVALIDARG;
    }
    VkImageSubresourceRange range;
    if (!AttachmentRange(desc, D3D11_DSV_DIMENSION_TEXTURE2D, D3D11_DSV_DIMENSION_TEXTURE2DARRAY, t, range)) {
        return E_INVALIDARG;
    }
    if (out == nullptr) {
        return S_FALSE;
    }
    auto* view = new DepthStencilView(device, texture, resource);
    view->desc_ = desc;
    // The aspects come from the format, so that a combined depth-stencil format can be viewed
    // through both of its parts.
    return HandOut(view, out, AttachmentViewType(range), desc.Format, AspectsOf(info), range,
                   VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT);
}

} // namespace kest::d3d11
