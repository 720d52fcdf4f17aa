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

}  // namespace platform
