// Shader-resource views of textures of every dimension; render-target and depth-stencil views of
// two-dimensional ones.
#pragma once

#include "d3d11.h"
#include "device_child.h"
#include "resources.h"
#include "texture.h"

namespace kest::d3d11 {

// What every view holds: its texture (a private reference) and one Vulkan image view.
class ViewBase : public DeviceChildBase {
public:
    // Takes `texture` as the viewed texture; `resource` is kept only so that GetResource can hand
    // the same interface back.
    ViewBase(Device* device, Texture* texture, ID3D11Resource* resource);
    ~ViewBase() override;
    // The viewed texture, never null.
    Texture* GetTexture() const { return texture_.get(); }
    VkImageView ImageView() const { return view_; }
    const VkImageSubresourceRange& Range() const { return range_; }
    VkFormat ViewFormat() const { return format_; }
    VkImageViewType ViewType() const { return type_; }
    // Size of the viewed mip level.
    uint32_t Width() const { return texture_->MipWidth(range_.baseMipLevel); }
    uint32_t Height() const { return texture_->MipHeight(range_.baseMipLevel); }

protected:
    // Until this runs, the view has no image view: view_ is VK_NULL_HANDLE, range_ is all zero (so
    // Width and Height read mip 0), and format_ and type_ hold their defaults.
    HRESULT CreateImageView(VkImageViewType type, DXGI_FORMAT format, VkImageAspectFlags aspects,
                            VkImageSubresourceRange range, VkImageUsageFlags usage);
    void GetResourceImpl(ID3D11Resource** resource);
    // Gives a new view its Vulkan image view and hands it to `out`; a view whose image view cannot be made is
    // released instead.
    template <class View, class Interface>
    static HRESULT HandOut(View* view, Interface** out, VkImageViewType type, DXGI_FORMAT format,
                           VkImageAspectFlags aspects, VkImageSubresourceRange range,
                           VkImageUsageFlags usage) {
        // On failure, Release drops the one reference the new view was made with and `*out` is
        // left untouched. On success, that same reference passes to the caller with no extra
        // AddRef.
        const HRESULT hr = view->CreateImageView(type, format, aspects, range, usage);
        if (FAILED(hr)) {
            view->Release();
            return hr;
        }
        *out = view;
        return S_OK;
    }

private:
    PrivateRef<Texture> texture_;
    ID3D11Resource* resource_; // the texture's interface, which GetResource gives out
    VkImageView view_ = VK_NULL_HANDLE;
    VkImageSubresourceRange range_{};
    VkFormat format_ = VK_FORMAT_UNDEFINED;
    VkImageViewType type_ = VK_IMAGE_VIEW_TYPE_2D;
};

// Its constructors are private (the `using` sits under `private:`), so instances come only from
// Create.
class ShaderResourceView final : public DeviceChild<ID3D11ShaderResourceView, ViewBase> {
public:
    static HRESULT Create(Device* device, ID3D11Resource* resource,
                          const D3D11_SHADER_RESOURCE_VIEW_DESC* desc, ID3D11ShaderResourceView** out);
    // Answers for ID3D11DeviceChild, ID3D11View and ID3D11ShaderResourceView through
    // QueryInterfaceAs; other IIDs are left to that helper.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        return platform::QueryInterfaceAs<ID3D11ShaderResourceView>(
            this, riid, {IID_ID3D11DeviceChild, IID_ID3D11View, IID_ID3D11ShaderResourceView}, object);
    }
    void STDMETHODCALLTYPE GetResource(ID3D11Resource** resource) override { GetResourceImpl(resource); }
    void STDMETHODCALLTYPE GetDesc(D3D11_SHADER_RESOURCE_VIEW_DESC* desc) override {
        // Returns the stored description, not one rebuilt from the Vulkan view. desc_ stays zeroed
        // unless it is filled in.
        platform::CopyOut(desc, desc_);
    }

private:
    using DeviceChild::DeviceChild;
    D3D11_SHADER_RESOURCE_VIEW_DESC desc_{};
};

class RenderTargetView final : public DeviceChild<ID3D11RenderTargetView, ViewBase> {
public:
    static HRESULT Create(Device* device, ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                          ID3D11RenderTargetView** out);
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        return platform::QueryInterfaceAs<ID3D11RenderTargetView>(
            this, riid, {IID_ID3D11DeviceChild, IID_ID3D11View, IID_ID3D11RenderTargetView}, object);
    }
    void STDMETHODCALLTYPE GetResource(ID3D11Resource** resource) override { GetResourceImpl(resource); }
    void STDMETHODCALLTYPE GetDesc(D3D11_RENDER_TARGET_VIEW_DESC* desc) override {
        platform::CopyOut(desc, desc_);
    }
    // The format comes from the view's description, which can differ from the texture's own
    // format.
    DXGI_FORMAT Format() const { return desc_.Format; }

private:
    using DeviceChild::DeviceChild;
    D3D11_RENDER_TARGET_VIEW_DESC desc_{};
};

class DepthStencilView final : public DeviceChild<ID3D11DepthStencilView, ViewBase> {
public:
    static HRESULT Create(Device* device, ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                          ID3D11DepthStencilView** out);
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        return platform::QueryInterfaceAs<ID3D11DepthStencilView>(
            this, riid, {IID_ID3D11DeviceChild, IID_ID3D11View, IID_ID3D11DepthStencilView}, object);
    }
    void STDMETHODCALLTYPE GetResource(ID3D11Resource** resource) override { GetResourceImpl(resource); }
    void STDMETHODCALLTYPE GetDesc(D3D11_DEPTH_STENCIL_VIEW_DESC* desc) override {
        platform::CopyOut(desc, desc_);
    }
    // Reads the texture's format, not desc_, so a depth-only view of a depth-stencil texture still
    // reports a stencil.
    bool HasStencil() const { return GetTexture()->Format().stencil; }

private:
    using DeviceChild::DeviceChild;
    D3D11_DEPTH_STENCIL_VIEW_DESC desc_{};
};

} // namespace kest::d3d11
