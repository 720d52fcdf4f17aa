#pragma once
// PNG files in memory from RGBA images.
#include <optional>
#include <string>

#include "platform/image.hpp"

namespace platform {

// The PNG file (8-bit RGBA, no interlacing) of `image`, made for speed: the fastest deflate level
// and one cheap row filter, since a picture on its way to a page is wanted now, not small. None
// for an empty image, a buffer of the wrong size, or a failure of the encoder.
std::optional<std::string> encode_png(const Image& image);

}  // namespace platform
