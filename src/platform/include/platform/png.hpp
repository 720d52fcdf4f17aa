#pragma once
// PNG files in memory from images or from a display's rows of pixels.
#include <optional>
#include <string>

#include "platform/image.hpp"
#include "platform/pixel_rows.hpp"

namespace platform {

// The PNG file (8-bit RGBA, alpha 255, no interlacing) of the rows, made for speed: the fastest
// deflate level and one cheap row filter, since a picture on its way to a page is wanted now, not
// small. Rows in another layout are converted one at a time. None for no pixels, rows that are
// not readable, or a failure of the encoder.
std::optional<std::string> encode_png(const PixelRows& rows);
// The same for an image; its alpha is kept.
std::optional<std::string> encode_png(const Image& image);

}  // namespace platform
