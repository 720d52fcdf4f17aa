// Base64: the decoder checks each group as it decodes it, into a buffer of the final size, and
// stops at the first byte that does not belong; the encoder is one loop over whole groups.
#include "platform/base64.hpp"

#include <array>
#include <cstdio>

namespace platform {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int, 256> make_values() {
  std::array<int, 256> values{};
  for (auto& v : values) v = -1;
  for (std::size_t i = 0; i + 1 < sizeof kAlphabet; ++i)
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

constexpr std::size_t kNoOffset = std::numeric_limits<std::size_t>::max();

// A refusal before its description is written, so that the wrapped form can first move the
// offset back into the text as given.
struct Fault {
  std::string what;
  std::size_t offset = kNoOffset;
  bool too_large = false;
};

Base64Error describe(const Fault& fault, std::size_t offset) {
  if (offset == kNoOffset) return {fault.what, fault.too_large};
  return {fault.what + " at offset " + std::to_string(offset), fault.too_large};
}

// The first byte of `text` from `from` on that is not a symbol, as a refusal.
Fault not_a_symbol(std::string_view text, std::size_t from) {
  std::size_t i = from;
  while (value_of(text[i]) >= 0) ++i;
  if (text[i] == '=') return {"padding '=' before the end of the text", i};
  return {"the byte " + show_byte(text[i]) + " is not a Base64 symbol", i};
}

std::variant<std::string, Fault> decode(std::string_view text, std::size_t max_bytes) {
  const std::size_t n = text.size();
  if (n % 4 != 0) return Fault{"the length " + std::to_string(n) + " is not a multiple of four"};
  if (n == 0) return std::string();
  const std::size_t padding = text[n - 1] != '=' ? 0 : text[n - 2] == '=' ? 2 : 1;
  const std::size_t size = n / 4 * 3 - padding;
  if (size > max_bytes)
    return Fault{"the text stands for " + std::to_string(size) + " bytes, more than " +
                     std::to_string(max_bytes),
                 kNoOffset, true};

  std::string bytes(size, '\0');
  char* out = bytes.data();
  const std::size_t whole = padding == 0 ? n : n - 4;
  const char* in = text.data();
  for (std::size_t i = 0; i < whole; i += 4, in += 4, out += 3) {
    const int a = value_of(in[0]), b = value_of(in[1]), c = value_of(in[2]), d = value_of(in[3]);
    if ((a | b | c | d) < 0) return not_a_symbol(text, i);
    const auto group = static_cast<std::uint32_t>(a << 18 | b << 12 | c << 6 | d);
    out[0] = static_cast<char>(group >> 16);
    out[1] = static_cast<char>(group >> 8);
    out[2] = static_cast<char>(group);
  }
  if (padding == 0) return bytes;

  // The last group: two or three symbols, and the bits of the last one that no byte takes must
  // be zero, or two texts would decode the same.
  const int a = value_of(in[0]), b = value_of(in[1]), c = padding == 1 ? value_of(in[2]) : 0;
  if ((a | b | c) < 0) return not_a_symbol(text, whole);
  const std::size_t last = padding == 2 ? n - 3 : n - 2;
  if (padding == 2 ? (b & 0x0F) != 0 : (c & 0x03) != 0)
    return Fault{"the symbol " + show_byte(text[last]) + " leaves unused bits set", last};
  const auto group = static_cast<std::uint32_t>(a << 18 | b << 12 | c << 6);
  out[0] = static_cast<char>(group >> 16);
  if (padding == 1) out[1] = static_cast<char>(group >> 8);
  return bytes;
}

bool is_line_break(char c) {
  return c == '\r' || c == '\n';
}

}  // namespace

std::variant<std::string, Base64Error> decode_base64_strict(std::string_view text,
                                                            std::size_t max_bytes) {
  auto decoded = decode(text, max_bytes);
  if (auto* fault = std::get_if<Fault>(&decoded)) return describe(*fault, fault->offset);
  return std::get<std::string>(std::move(decoded));
}

std::variant<std::string, Base64Error> decode_base64_wrapped(std::string_view text) {
  std::string symbols;
  symbols.reserve(text.size());
  for (char c : text)
    if (!is_line_break(c)) symbols.push_back(c);
  auto decoded = decode(symbols, kBase64Unbounded);
  auto* fault = std::get_if<Fault>(&decoded);
  if (!fault) return std::get<std::string>(std::move(decoded));
  if (fault->offset == kNoOffset) return describe(*fault, kNoOffset);
  // The offset counted the symbols only; find the same byte in the text as given.
  std::size_t kept = 0, at = 0;
  for (; at < text.size(); ++at) {
    if (is_line_break(text[at])) continue;
    if (kept++ == fault->offset) break;
  }
  return describe(*fault, at);
}

char* encode_base64_into(std::string_view bytes, char* out) {
  const auto* in = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::size_t n = bytes.size();
  for (; n >= 3; n -= 3, in += 3, out += 4) {
    const std::uint32_t v = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
    out[0] = kAlphabet[v >> 18];
    out[1] = kAlphabet[(v >> 12) & 63];
    out[2] = kAlphabet[(v >> 6) & 63];
    out[3] = kAlphabet[v & 63];
  }
  if (n == 0) return out;
  const std::uint32_t v = (std::uint32_t{in[0]} << 16) | (n == 2 ? std::uint32_t{in[1]} << 8 : 0);
  out[0] = kAlphabet[v >> 18];
  out[1] = kAlphabet[(v >> 12) & 63];
  out[2] = n == 2 ? kAlphabet[(v >> 6) & 63] : '=';
  out[3] = '=';
  return out + 4;
}

std::string encode_base64(std::string_view bytes) {
  std::string text(base64_encoded_size(bytes.size()), '\0');
  encode_base64_into(bytes, text.data());
  return text;
}

}  // namespace platform
