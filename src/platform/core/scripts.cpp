/*
 * Finds a script built into the program by a linear search of the embedded table; an unknown name
 * gives an empty view.
 */
#include "platform/scripts.hpp"

#include "platform/embedded.hpp"

extern const platform::EmbeddedFile embedded_script_files[];
extern const std::size_t embedded_script_files_count;

namespace platform {

std::string_view embedded_script(std::string_view name) {
  for (std::size_t i = 0; i < embedded_script_files_count; ++i) {
    const EmbeddedFile& file = embedded_script_files[i];
    // The key's first character is skipped unchecked: "/a.js" answers to "a.js".
    if (std::string_view(file.key).substr(1) == name)
      return {reinterpret_cast<const char*>(file.data), file.size};
  }
  return {};
}

}  // namespace platform
