#pragma once
// Small text helpers shared by the framework and the program.
#include <string>
#include <string_view>

namespace platform {

inline bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}
inline bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Percent-decodes; bytes that do not form valid UTF-8 become U+FFFD.
std::string percent_decode_lossy(std::string_view text);

// Makes any byte string valid UTF-8, replacing bad sequences with U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Whether the bytes are valid UTF-8 (a NUL byte is the character U+0000).
bool is_utf8(std::string_view bytes);

// Text from the system or the environment (a file name, a host name) made fit for JSON without
// losing anything: valid UTF-8 is kept as it is, and each byte that is not part of it becomes the
// four characters "\xHH" (upper-case hex). Meant for text that people read; a path that is to be
// used again is refused instead (see the callers).
std::string utf8_escaped(std::string_view bytes);

}  // namespace platform
