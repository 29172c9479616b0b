#include "views.h"

#include "device.h"
#include "textures_1d_3d.h"

namespace kest::d3d11 {
namespace {

// Two formats may view the same storage when they have the same Vulkan layout size (the image is created
// mutable when its format is typeless).
bool CompatibleViewFormat(const Texture2D& texture, DXGI_FORMAT viewFormat) {
    const DXGI_FORMAT own = texture.Desc().Format;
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
    return base.typeless && view.blockBytes == base.blockBytes && view.compressed == base.compressed &&
           view.depth == base.depth;
}

// The mips and layers a shader-resource view names, as a Vulkan range; a mip count of 0 or -1 stands for
// every level from the most detailed one down. False when they fall outside the texture.
bool SampledRange(uint32_t mostDetailed, uint32_t mips, uint32_t firstLayer, uint32_t layers,
                  uint32_t mipLevels, uint32_t arraySize, VkImageSubresourceRange& range) {
    if (mips == UINT32_MAX || mips == 0) {
        mips = mostDetailed < mipLevels ? mipLevels - mostDetailed : 0;
    }
    if (mostDetailed >= mipLevels || mips == 0 || mostDetailed + mips > mipLevels || layers == 0 ||
        firstLayer + layers > arraySize) {
        return false;
    }
    range = {0, mostDetailed, mips, firstLayer, layers};
    return true;
}

// The mip and layers a render-target or depth-stencil view names: both kinds draw into one mip of a
// two-dimensional texture, or of a range of its array layers. False for another dimension or a range
// outside the texture. (The aspects are the caller's.)
template <class Desc, class Dimension>
bool AttachmentRange(const Desc& desc, Dimension single, Dimension array, const D3D11_TEXTURE2D_DESC& texture,
                     VkImageSubresourceRange& range) {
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
    if (mip >= texture.MipLevels || layers == 0 || firstLayer + layers > texture.ArraySize) {
        return false;
    }
    range = {0, mip, 1, firstLayer, layers};
    return true;
}

VkImageViewType AttachmentViewType(const VkImageSubresourceRange& range) {
    return range.layerCount > 1 ? VK_IMAGE_VIEW_TYPE_2D_ARRAY : VK_IMAGE_VIEW_TYPE_2D;
}

} // namespace

ViewBase::ViewBase(Device* device, Texture2D* texture) : DeviceChildBase(device), texture_(texture) {}

ViewBase::ViewBase(Device* device, DeviceChildBase* owner, ID3D11Resource* resource, VkImage image)
    : DeviceChildBase(device), other_(owner), otherResource_(resource), otherImage_(image) {}

ViewBase::~ViewBase() {
    if (view_ != VK_NULL_HANDLE) {
        Gpu* gpu = &OwnerDevice()->GetGpu();
        VkImageView view = view_;
        gpu->DeferDestroy([gpu, view] { vkDestroyImageView(gpu->device, view, nullptr); });
    }
}

HRESULT ViewBase::CreateImageView(VkImageViewType type, DXGI_FORMAT format, VkImageAspectFlags aspects,
                                  VkImageSubresourceRange range, VkImageUsageFlags usage) {
    const FormatInfo& info = GetFormatInfo(format);
    range.aspectMask = aspects;
    VkImageViewUsageCreateInfo usageInfo{VK_STRUCTURE_TYPE_IMAGE_VIEW_USAGE_CREATE_INFO};
    usageInfo.usage = usage;
    VkImageViewCreateInfo viewInfo{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    viewInfo.pNext = &usageInfo;
    viewInfo.image = texture_ ? texture_->Image() : otherImage_;
    viewInfo.viewType = type;
    viewInfo.format = OwnerDevice()->GetGpu().DeviceFormat(info.vkFormat);
    viewInfo.components = usage == VK_IMAGE_USAGE_SAMPLED_BIT ? info.swizzle : VkComponentMapping{};
    viewInfo.subresourceRange = range;
    if (vkCreateImageView(OwnerDevice()->GetGpu().device, &viewInfo, nullptr, &view_) != VK_SUCCESS) {
        view_ = VK_NULL_HANDLE;
        return E_OUTOFMEMORY;
    }
    range_ = range;
    format_ = viewInfo.format;
    type_ = type;
    return S_OK;
}

void ViewBase::GetResourceImpl(ID3D11Resource** resource) {
    if (resource == nullptr) {
        return;
    }
    if (texture_) {
        texture_->AddRef();
        *resource = texture_.get();
    } else {
        otherResource_->AddRef();
        *resource = otherResource_;
    }
}

// ---- shader-resource views ----

HRESULT ShaderResourceView::Create(Device* device, ID3D11Resource* resource,
                                   const D3D11_SHADER_RESOURCE_VIEW_DESC* requested,
                                   ID3D11ShaderResourceView** out) {
    if (AsTexture1D(resource) != nullptr || AsTexture3D(resource) != nullptr) {
        return CreateOther(device, resource, requested, out);
    }
    Texture2D* texture = AsTexture2D(resource);
    if (texture == nullptr || (texture->Desc().BindFlags & D3D11_BIND_SHADER_RESOURCE) == 0) {
        return E_INVALIDARG;
    }
    const D3D11_TEXTURE2D_DESC& t = texture->Desc();
    const bool cube = (t.MiscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) != 0;
    D3D11_SHADER_RESOURCE_VIEW_DESC desc{};
    if (requested == nullptr) {
        desc.Format = t.Format;
        if (cube) {
            desc.ViewDimension =
                t.ArraySize > 6 ? D3D11_SRV_DIMENSION_TEXTURECUBEARRAY : D3D11_SRV_DIMENSION_TEXTURECUBE;
            desc.TextureCubeArray = {0, t.MipLevels, 0, t.ArraySize / 6};
        } else if (t.ArraySize > 1) {
            desc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DARRAY;
            desc.Texture2DArray = {0, t.MipLevels, 0, t.ArraySize};
        } else {
            desc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
            desc.Texture2D = {0, t.MipLevels};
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

    uint32_t mostDetailed = 0;
    uint32_t mips = 0;
    uint32_t firstLayer = 0;
    uint32_t layers = 1;
    VkImageViewType type;
    switch (desc.ViewDimension) {
    case D3D11_SRV_DIMENSION_TEXTURE2D:
        type = VK_IMAGE_VIEW_TYPE_2D;
        mostDetailed = desc.Texture2D.MostDetailedMip;
        mips = desc.Texture2D.MipLevels;
        break;
    case D3D11_SRV_DIMENSION_TEXTURE2DARRAY:
        type = VK_IMAGE_VIEW_TYPE_2D_ARRAY;
        mostDetailed = desc.Texture2DArray.MostDetailedMip;
        mips = desc.Texture2DArray.MipLevels;
        firstLayer = desc.Texture2DArray.FirstArraySlice;
        layers = desc.Texture2DArray.ArraySize;
        break;
    case D3D11_SRV_DIMENSION_TEXTURECUBE:
        if (!cube) {
            return E_INVALIDARG;
        }
        type = VK_IMAGE_VIEW_TYPE_CUBE;
        mostDetailed = desc.TextureCube.MostDetailedMip;
        mips = desc.TextureCube.MipLevels;
        layers = 6;
        break;
    case D3D11_SRV_DIMENSION_TEXTURECUBEARRAY:
        if (!cube) {
            return E_INVALIDARG;
        }
        type = VK_IMAGE_VIEW_TYPE_CUBE_ARRAY;
        mostDetailed = desc.TextureCubeArray.MostDetailedMip;
        mips = desc.TextureCubeArray.MipLevels;
        firstLayer = desc.TextureCubeArray.First2DArrayFace;
        layers = desc.TextureCubeArray.NumCubes * 6;
        break;
    default:
        return E_INVALIDARG;
    }
    VkImageSubresourceRange range;
    if (!SampledRange(mostDetailed, mips, firstLayer, layers, t.MipLevels, t.ArraySize, range)) {
        return E_INVALIDARG;
    }
    const FormatInfo& info = GetFormatInfo(desc.Format);
    if (out == nullptr) {
        return S_FALSE;
    }
    auto* view = new ShaderResourceView(device, texture);
    view->desc_ = desc;
    return HandOut(view, out, type, desc.Format,
                   info.depth ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT, range,
                   VK_IMAGE_USAGE_SAMPLED_BIT);
}

HRESULT ShaderResourceView::CreateOther(Device* device, ID3D11Resource* resource,
                                        const D3D11_SHADER_RESOURCE_VIEW_DESC* requested,
                                        ID3D11ShaderResourceView** out) {
    D3D11_SHADER_RESOURCE_VIEW_DESC desc{};
    DeviceChildBase* owner = nullptr;
    VkImage image = VK_NULL_HANDLE;
    DXGI_FORMAT own = DXGI_FORMAT_UNKNOWN;
    uint32_t mipLevels = 0;
    uint32_t arraySize = 1;
    if (Texture1D* texture = AsTexture1D(resource)) {
        owner = texture;
        image = texture->Image();
        own = texture->Desc().Format;
        mipLevels = texture->Desc().MipLevels;
        arraySize = texture->Desc().ArraySize;
        desc.ViewDimension =
            arraySize > 1 ? D3D11_SRV_DIMENSION_TEXTURE1DARRAY : D3D11_SRV_DIMENSION_TEXTURE1D;
        desc.Texture1DArray = {0, mipLevels, 0, arraySize};
    } else {
        Texture3D* volume = AsTexture3D(resource);
        owner = volume;
        image = volume->Image();
        own = volume->Desc().Format;
        mipLevels = volume->Desc().MipLevels;
        desc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE3D;
        desc.Texture3D = {0, mipLevels};
    }
    desc.Format = own;
    if (requested != nullptr) {
        desc = *requested;
        if (desc.Format == DXGI_FORMAT_UNKNOWN) {
            desc.Format = own;
        }
    }
    const FormatInfo& view = GetFormatInfo(desc.Format);
    const FormatInfo& base = GetFormatInfo(own);
    if (view.vkFormat == VK_FORMAT_UNDEFINED || view.typeless ||
        (desc.Format != own && (!base.typeless || view.blockBytes != base.blockBytes))) {
        return E_INVALIDARG;
    }
    uint32_t mostDetailed = 0;
    uint32_t mips = 0;
    uint32_t firstLayer = 0;
    uint32_t layers = 1;
    VkImageViewType type;
    switch (desc.ViewDimension) {
    case D3D11_SRV_DIMENSION_TEXTURE1D:
        type = VK_IMAGE_VIEW_TYPE_1D;
        mostDetailed = desc.Texture1D.MostDetailedMip;
        mips = desc.Texture1D.MipLevels;
        break;
    case D3D11_SRV_DIMENSION_TEXTURE1DARRAY:
        type = VK_IMAGE_VIEW_TYPE_1D_ARRAY;
        mostDetailed = desc.Texture1DArray.MostDetailedMip;
        mips = desc.Texture1DArray.MipLevels;
        firstLayer = desc.Texture1DArray.FirstArraySlice;
        layers = desc.Texture1DArray.ArraySize;
        break;
    case D3D11_SRV_DIMENSION_TEXTURE3D:
        type = VK_IMAGE_VIEW_TYPE_3D;
        mostDetailed = desc.Texture3D.MostDetailedMip;
        mips = desc.Texture3D.MipLevels;
        break;
    default:
        return E_INVALIDARG;
    }
    const bool oneD = AsTexture1D(resource) != nullptr;
    if (oneD != (type != VK_IMAGE_VIEW_TYPE_3D)) {
        return E_INVALIDARG;
    }
    VkImageSubresourceRange range;
    if (!SampledRange(mostDetailed, mips, firstLayer, layers, mipLevels, arraySize, range)) {
        return E_INVALIDARG;
    }
    if (out == nullptr) {
        return S_FALSE;
    }
    auto* result = new ShaderResourceView(device, owner, resource, image);
    result->desc_ = desc;
    return HandOut(result, out, type, desc.Format, VK_IMAGE_ASPECT_COLOR_BIT, range,
                   VK_IMAGE_USAGE_SAMPLED_BIT);
}

// ---- render-target views ----

HRESULT RenderTargetView::Create(Device* device, ID3D11Resource* resource,
                                 const D3D11_RENDER_TARGET_VIEW_DESC* requested,
                                 ID3D11RenderTargetView** out) {
    Texture2D* texture = AsTexture2D(resource);
    if (texture == nullptr || (texture->Desc().BindFlags & D3D11_BIND_RENDER_TARGET) == 0) {
        return E_INVALIDARG;
    }
    const D3D11_TEXTURE2D_DESC& t = texture->Desc();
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
    auto* view = new RenderTargetView(device, texture);
    view->desc_ = desc;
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
        desc.Texture2DArray = {0, 0, t.ArraySize};
    } else {
        desc = *requested;
    }
    if (desc.Format == DXGI_FORMAT_UNKNOWN) {
        desc.Format = t.Format;
    }
    const FormatInfo& info = GetFormatInfo(desc.Format);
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
    auto* view = new DepthStencilView(device, texture);
    view->desc_ = desc;
    return HandOut(view, out, AttachmentViewType(range), desc.Format, AspectsOf(info), range,
                   VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT);
}

} // namespace kest::d3d11
