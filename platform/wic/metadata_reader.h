// Layer-internal: the metadata query reader of a frame: "/sRGB/RenderingIntent" (VT_UI1) of a PNG with an
// sRGB chunk and "System.Image.ColorSpace" (VT_UI2) of a JPEG's EXIF block; any other name is not found.
#pragma once

#include <memory>

#include "container.h"

namespace kest::wic {

HRESULT CreateMetadataReader(std::shared_ptr<Container> container, IWICMetadataQueryReader** reader);

} // namespace kest::wic
