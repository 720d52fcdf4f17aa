#pragma once
#include <cstddef>

namespace platform {

// One file carried inside the binary. `data` holds `stored_size` bytes (Brotli-compressed for the
// page assets, raw for scripts); `size` is the original length.
struct EmbeddedFile {
  const char* key;
  const unsigned char* data;
  std::size_t stored_size;
  std::size_t size;
};

}  // namespace platform
