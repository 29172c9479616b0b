// Writing an RGB image as a PNG file.
#pragma once

#include "window_image.h"

#include <string>

// False (with nothing left behind but possibly a partial file) when the file cannot be written.
bool WritePng(const std::string& path, const RgbImage& image);
