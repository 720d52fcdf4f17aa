/*
 * Finds files embedded in the binary by a linear search of their table; scripts come back as views
 * into the embedded bytes, icons as copies.
 */
#include "utils/program_files.hpp"

#include <cstddef>

#include "platform/embedded.hpp"

extern const platform::EmbeddedFile program_embedded_files[];
extern const std::size_t program_embedded_files_count;

namespace utils {
namespace {

// Keys are stored with a leading "/".
std::string_view program_file(std::string_view path) {
  for (std::size_t i = 0; i < program_embedded_files_count; ++i) {
    const platform::EmbeddedFile& file = program_embedded_files[i];
    // Dropping the slash lets "theme.js" match the key "/theme.js"; substr(1) needs a key of at
    // least one character.
    if (std::string_view(file.key).substr(1) == path)
      return {reinterpret_cast<const char*>(file.data), file.size};
  }
  return {};
}

}  // namespace

std::string_view program_script(std::string_view name) {
  return program_file(name);
}

std::string program_icon(std::string_view path) {
  return std::string(program_file(path));
}

}  // namespace utils
