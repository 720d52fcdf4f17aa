/*
 * Reduces a proposed file name to a single path component, or tests whether a name already is one.
 */
#include "platform/file_names.hpp"

namespace platform {

std::string suggested_file_name(std::string_view filename) {
  std::string name;
  name.reserve(filename.size());
  for (char c : filename) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) continue;
    name.push_back(c == '/' ? '_' : c);
  }
  // Checked after the loop, because dropping the control character from ".\x01." leaves "..".
  if (name == "." || name == "..") return "";
  return name;
}

bool is_plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

}  // namespace platform
