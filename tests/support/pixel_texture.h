// A texture that shaders read, made from pixels given in the test.
#pragma once

#include "pixels.h"

#include <d3d11.h>

#include <vector>

// R8G8B8A8_UNORM, one mip, the pixels row by row from the top; a new reference, or null (and a failed test).
ID3D11Texture2D* MakePixelTexture(ID3D11Device* device, UINT width, UINT height,
                                  const std::vector<Rgba>& pixels);
