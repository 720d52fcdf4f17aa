/*
 * Turns bytes of unknown encoding into valid UTF-8. The lossy path lets GLib substitute whatever
 * is malformed, and percent decoding ends there too; the escaping path keeps a bad byte readable
 * as hex. The check and the escaper share one prefix scan, so they agree on what is valid.
 */
#include "platform/text.hpp"

#include <glib.h>

#include "platform/glib_owned.hpp"

namespace platform {

namespace {
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  const glib::OwnedString valid(g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size())));
  return std::string(valid.get());
}

namespace {
// How many of the first bytes form valid UTF-8; NUL counts as the character it is.
std::size_t valid_utf8_prefix(std::string_view bytes) {
  std::size_t valid = 0;
  while (valid < bytes.size()) {
    const char* end = nullptr;
    g_utf8_validate_len(bytes.data() + valid, bytes.size() - valid, &end);
    valid = static_cast<std::size_t>(end - bytes.data());
    // GLib's scan also stops at a NUL, so step over it and resume behind it.
    if (valid == bytes.size() || bytes[valid] != '\0') break;
    ++valid;
  }
  return valid;
}
}  // namespace

bool is_utf8(std::string_view bytes) {
  return valid_utf8_prefix(bytes) == bytes.size();
}

std::string utf8_escaped(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const std::size_t valid = valid_utf8_prefix(bytes);
    out.append(bytes.data(), valid);
    bytes.remove_prefix(valid);
    if (bytes.empty()) break;
    // Only the byte that stopped the scan is consumed, then scanning resumes. 0xE9 splits into 14
    // and 9 and is written \xE9.
    const auto byte = static_cast<unsigned char>(bytes.front());
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
    bytes.remove_prefix(1);
  }
  return out;
}

std::string percent_decode_lossy(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // "%41" becomes "A", while "%4" and "%zz" stay as written.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    bytes += text[i];
  }
  // Repair waits until all bytes are joined, since one character can span several escapes, as in
  // "%C3%A9".
  return utf8_lossy(bytes);
}

}  // namespace platform
