// Reading a DirectDraw Surface image from a file.
#pragma once

#include <memory>

#include "DdsHeader.h"

namespace Toolkit {

// Reads the whole file into ddsData and checks its headers. bitData and bitSize name the pixel data inside
// ddsData, which must outlive their use. HRESULT_FROM_WIN32 of the system's error when the file cannot be
// opened or read; E_FAIL for a file of 4 GiB or more, a short one, or bad headers; E_OUTOFMEMORY.
HRESULT ReadDdsFile(const wchar_t* fileName, std::unique_ptr<uint8_t[]>& ddsData, DdsHeaders* headers,
                    const uint8_t** bitData, size_t* bitSize);

} // namespace Toolkit
