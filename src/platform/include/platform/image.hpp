#pragma once
// A picture as plain data: 8-bit RGBA rows, top to bottom, no padding.
#include <string>

namespace platform {

struct Image {
  int width = 0;
  int height = 0;
  std::string rgba;  // width * height * 4 bytes

  bool operator==(const Image&) const = default;
};

}  // namespace platform
