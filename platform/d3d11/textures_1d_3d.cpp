/*
 * Checks Direct3D descriptions of one- and three-dimensional sampled textures and builds them.
 * Each Create tests the format, the sizes, the mip count, the usage and the initial data. It
 * replaces a mip count of 0 with the full chain and returns S_FALSE when no out pointer is given,
 * so a caller can check a description without making anything. Otherwise it fills a TextureShape
 * and passes it to Make, which constructs the object and initialises it from the data. The
 * explicit instantiations compile the shared members once for both kinds.
 */
#include "textures_1d_3d.h"

#include <algorithm>

#include "device.h"

namespace kest::d3d11 {
namespace {

// The bind flags must be exactly D3D11_BIND_SHADER_RESOURCE, so adding any other flag, such as
// render target, fails. An immutable texture with null data also fails, because nothing could ever
// fill it.
bool ValidUsage(D3D11_USAGE usage, UINT bind, UINT cpuAccess, const D3D11_SUBRESOURCE_DATA* data) {
    // Sampled textures only: default, or immutable with its data.
    if (bind != D3D11_BIND_SHADER_RESOURCE || cpuAccess != 0) {
        return false;
    }
    return usage == D3D11_USAGE_DEFAULT || (usage == D3D11_USAGE_IMMUTABLE && data != nullptr);
}

// Null data passes, and the texture is made without initial contents. Otherwise each of the
// `count` entries must point at memory.
bool ValidData(const D3D11_SUBRESOURCE_DATA* data, uint32_t count) {
    for (uint32_t i = 0; data != nullptr && i < count; ++i) {
        if (data[i].pSysMem == nullptr) {
            return false;
        }
    }
    return true;
}

} // namespace

template <class Interface, class Description, D3D11_RESOURCE_DIMENSION kDimension, const IID& kInterfaceId>
HRESULT SampledTexture<Interface, Description, kDimension, kInterfaceId>::Make(
    Device* device, const Description& desc, const TextureShape& shape, const D3D11_SUBRESOURCE_DATA* data,
    Interface** out) {
    // On failure, Release drops the only reference, so the half-made texture is freed and *out is
    // left untouched.
    auto* texture = new SampledTexture(device, desc, shape);
    const HRESULT hr = texture->Initialise(data);
    if (FAILED(hr)) {
        texture->Release();
        return hr;
    }
    *out = texture;
    return S_OK;
}

template class SampledTexture<ID3D11Texture1D, D3D11_TEXTURE1D_DESC, D3D11_RESOURCE_DIMENSION_TEXTURE1D,
                              IID_ID3D11Texture1D>;
template class SampledTexture<ID3D11Texture3D, D3D11_TEXTURE3D_DESC, D3D11_RESOURCE_DIMENSION_TEXTURE3D,
                              IID_ID3D11Texture3D>;

// ---- 1-D ----

template <>
HRESULT Texture1D::Create(Device* device, const D3D11_TEXTURE1D_DESC& requested,
                          const D3D11_SUBRESOURCE_DATA* data, ID3D11Texture1D** out) {
    // Compressed and depth formats are refused for one dimension. MipLevels is checked against the
    // chain that Width allows before a 0 is replaced.
    const FormatInfo& format = GetFormatInfo(requested.Format);
    if (format.vkFormat == VK_FORMAT_UNDEFINED || format.compressed || format.depth || requested.Width == 0 ||
        requested.Width > D3D11_REQ_TEXTURE1D_U_DIMENSION || requested.ArraySize == 0 ||
        requested.ArraySize > D3D11_REQ_TEXTURE1D_ARRAY_AXIS_DIMENSION ||
        requested.MipLevels > MaxMipLevels(requested.Width) ||
        !ValidUsage(requested.Usage, requested.BindFlags, requested.CPUAccessFlags, data)) {
        return E_INVALIDARG;
    }
    D3D11_TEXTURE1D_DESC desc = requested;
    if (desc.MipLevels == 0) {
        desc.MipLevels = MaxMipLevels(desc.Width);
    }
    // One entry is needed per subresource, so 3 mips over 2 layers need 6 entries.
    if (!ValidData(data, desc.MipLevels * desc.ArraySize)) {
        return E_INVALIDARG;
    }
    // With no out pointer, the checks alone are the answer.
    if (out == nullptr) {
        return S_FALSE;
    }
    TextureShape shape = CommonShape(desc, D3D11_RESOURCE_DIMENSION_TEXTURE1D);
    shape.arraySize = desc.ArraySize;
    return Make(device, desc, shape, data, out);
}

// ---- 3-D ----

template <>
HRESULT Texture3D::Create(Device* device, const D3D11_TEXTURE3D_DESC& requested,
                          const D3D11_SUBRESOURCE_DATA* data, ID3D11Texture3D** out) {
    const FormatInfo& format = GetFormatInfo(requested.Format);
    // The largest side bounds the mip chain: 64x16x4 allows MaxMipLevels(64). Unlike one
    // dimension, compressed formats pass here.
    const uint32_t largest = std::max({requested.Width, requested.Height, requested.Depth});
    if (format.vkFormat == VK_FORMAT_UNDEFINED || format.depth || requested.Width == 0 ||
        requested.Height == 0 || requested.Depth == 0 || largest > D3D11_REQ_TEXTURE3D_U_V_OR_W_DIMENSION ||
        requested.MipLevels > MaxMipLevels(largest) ||
        !ValidUsage(requested.Usage, requested.BindFlags, requested.CPUAccessFlags, data)) {
        return E_INVALIDARG;
    }
    D3D11_TEXTURE3D_DESC desc = requested;
    if (desc.MipLevels == 0) {
        desc.MipLevels = MaxMipLevels(largest);
    }
    // A three-dimensional texture has no array layers, so it needs one entry per mip.
    if (!ValidData(data, desc.MipLevels)) {
        return E_INVALIDARG;
    }
    if (out == nullptr) {
        return S_FALSE;
    }
    TextureShape shape = CommonShape(desc, D3D11_RESOURCE_DIMENSION_TEXTURE3D);
    shape.height = desc.Height;
    shape.depth = desc.Depth;
    return Make(device, desc, shape, data, out);
}

} // namespace kest::d3d11
