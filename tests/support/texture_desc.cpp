/*
 * Asks a resource for its 2-D texture interface and returns that texture's description.
 */
#include "texture_desc.h"

#include <gtest/gtest.h>

#include "com_holder.h"

D3D11_TEXTURE2D_DESC Texture2DDesc(ID3D11Resource* resource) {
    D3D11_TEXTURE2D_DESC desc{};
    Com<ID3D11Texture2D> texture;
    EXPECT_EQ(resource->QueryInterface(IID_ID3D11Texture2D, reinterpret_cast<void**>(&texture)), S_OK);
    // When the query fails, the description stays all zeros.
    if (texture) {
        texture->GetDesc(&desc);
    }
    return desc;
}
