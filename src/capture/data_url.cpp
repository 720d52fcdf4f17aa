// Base64 of a PNG file into a data URL, in one pass into a buffer of the final size.
#include "capture/data_url.hpp"

#include <cstdint>

namespace app {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Writes the Base64 text of `bytes` at `out`, which has room for it.
void base64_into(std::string_view bytes, char* out) {
  const auto* in = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::size_t n = bytes.size();
  for (; n >= 3; n -= 3, in += 3, out += 4) {
    const std::uint32_t v = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
    out[0] = kAlphabet[v >> 18];
    out[1] = kAlphabet[(v >> 12) & 63];
    out[2] = kAlphabet[(v >> 6) & 63];
    out[3] = kAlphabet[v & 63];
  }
  if (n == 0) return;
  const std::uint32_t v = (std::uint32_t{in[0]} << 16) | (n == 2 ? std::uint32_t{in[1]} << 8 : 0);
  out[0] = kAlphabet[v >> 18];
  out[1] = kAlphabet[(v >> 12) & 63];
  out[2] = n == 2 ? kAlphabet[(v >> 6) & 63] : '=';
  out[3] = '=';
}

std::string build(std::string_view png, std::string_view before, std::string_view after) {
  const std::size_t encoded = (png.size() + 2) / 3 * 4;
  std::string url;
  url.resize(before.size() + kPngDataUrlPrefix.size() + encoded + after.size());
  char* at = url.data();
  at += before.copy(at, before.size());
  at += kPngDataUrlPrefix.copy(at, kPngDataUrlPrefix.size());
  base64_into(png, at);
  after.copy(at + encoded, after.size());
  return url;
}

}  // namespace

std::string png_data_url(std::string_view png) {
  return build(png, "", "");
}

std::string png_data_url_json(std::string_view png) {
  return build(png, "\"", "\"");
}

}  // namespace app
