/*
 * Reads one subresource of a 2D texture with 4-byte uncompressed colour texels back through the
 * context, then reports that mip's width, height and row pitch.
 */
#include "kest_platform/readback.h"

#include "context.h"
#include "device.h"
#include "resources.h"

namespace kest::platform {

HRESULT ReadTexture2D(ID3D11Device*, ID3D11DeviceContext* context, ID3D11Resource* resource, UINT subresource,
                      std::vector<uint8_t>& pixels, UINT& width, UINT& height, UINT& rowPitch) {
    d3d11::Texture2D* texture = d3d11::AsTexture2D(resource);
    if (context == nullptr || texture == nullptr || texture->Format().compressed || texture->Format().depth ||
        texture->Format().blockBytes != 4 || subresource >= texture->SubresourceCount()) {
        return E_INVALIDARG;
    }
    auto* impl = static_cast<d3d11::Context*>(context);
    if (!impl->ReadSubresource(texture, subresource, pixels)) {
        return E_FAIL;
    }
    // Mips are counted within each array slice, so with 3 mips, subresource 4 is mip 1 of slice 1.
    const UINT mip = subresource % texture->Desc().MipLevels;
    width = texture->MipWidth(mip);
    height = texture->MipHeight(mip);
    rowPitch = texture->RowPitch(mip);
    return S_OK;
}

} // namespace kest::platform
