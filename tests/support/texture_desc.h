// The description of a resource that is a 2-D texture; a resource that is not fails the test.
#pragma once

#include <d3d11.h>

D3D11_TEXTURE2D_DESC Texture2DDesc(ID3D11Resource* resource);
