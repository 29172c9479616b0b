// The imaging factory the WIC loader uses, made on first use and kept for the process's life.
#pragma once

#include <wincodec.h>

namespace Toolkit {

// The factory (no reference is added), or null when neither factory class can be made on this thread, in
// which case a later call tries again. isWic2 tells whether it is the version-2 factory.
IWICImagingFactory* GetWicFactory(bool& isWic2);

} // namespace Toolkit
