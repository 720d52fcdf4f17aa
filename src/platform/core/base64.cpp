// Strict Base64: the decoder walks the text once and stops at the first byte that does not belong.
#include "platform/core/base64.hpp"

#include <array>
#include <cstdio>

namespace platform {

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int, 256> make_values() {
  std::array<int, 256> values{};
  for (auto& v : values) v = -1;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i)
    values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
  return values;
}
constexpr std::array<int, 256> kValues = make_values();

int value_of(char c) {
  return kValues[static_cast<unsigned char>(c)];
}

// "'-' (0x2D)" for a printable byte, "0x0A" for any other.
std::string show_byte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", byte);
  if (byte >= 0x21 && byte < 0x7F) return std::string("'") + c + "' (" + hex + ")";
  return hex;
}

Base64Error at(std::size_t offset, const std::string& what) {
  return {what + " at offset " + std::to_string(offset)};
}

}  // namespace

std::variant<std::string, Base64Error> decode_base64_strict(std::string_view text) {
  const std::size_t n = text.size();
  if (n % 4 != 0)
    return Base64Error{"the length " + std::to_string(n) + " is not a multiple of four"};
  std::size_t padding = 0;
  if (n > 0 && text[n - 1] == '=') padding = text[n - 2] == '=' ? 2 : 1;
  const std::size_t symbols = n - padding;
  for (std::size_t i = 0; i < symbols; ++i) {
    if (value_of(text[i]) >= 0) continue;
    if (text[i] == '=') return at(i, "padding '=' before the end of the text");
    return at(i, "the byte " + show_byte(text[i]) + " is not a Base64 symbol");
  }
  // The bits of the last symbol that no byte takes must be zero, or two texts would decode the
  // same.
  if (padding == 2 && (value_of(text[n - 3]) & 0x0F) != 0)
    return at(n - 3, "the symbol " + show_byte(text[n - 3]) + " leaves unused bits set");
  if (padding == 1 && (value_of(text[n - 2]) & 0x03) != 0)
    return at(n - 2, "the symbol " + show_byte(text[n - 2]) + " leaves unused bits set");

  std::string bytes;
  bytes.reserve(n / 4 * 3);
  for (std::size_t i = 0; i < n; i += 4) {
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 4; ++k)
      group =
          (group << 6) | static_cast<std::uint32_t>(i + k < symbols ? value_of(text[i + k]) : 0);
    const std::size_t taken = i + 4 <= symbols ? 3 : (symbols - i) - 1;
    for (std::size_t k = 0; k < taken; ++k)
      bytes.push_back(static_cast<char>((group >> (16 - 8 * k)) & 0xFF));
  }
  return bytes;
}

std::string encode_base64(std::string_view bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
    if (left > 1) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (left > 2) group |= static_cast<unsigned char>(bytes[i + 2]);
    text.push_back(kAlphabet[(group >> 18) & 0x3F]);
    text.push_back(kAlphabet[(group >> 12) & 0x3F]);
    text.push_back(left > 1 ? kAlphabet[(group >> 6) & 0x3F] : '=');
    text.push_back(left > 2 ? kAlphabet[group & 0x3F] : '=');
  }
  return text;
}

}  // namespace platform
