#pragma once
// Base64 of RFC 4648, standard alphabet, padded: the one codec of the program. What a page hands
// over and the lines of a signature are read strictly, exactly as written or refused with the
// place where they go wrong; only the updater's settings, which may arrive wrapped into lines,
// are read with their line breaks left out.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <variant>

namespace platform {

struct Base64Error {
  // Says what was wrong and where: the offset and the byte, or the length.
  std::string description;
  // The text was well formed as far as was read, but stands for more bytes than the caller
  // takes; it was refused before any was decoded.
  bool too_large = false;
};

inline constexpr std::size_t kBase64Unbounded = std::numeric_limits<std::size_t>::max();

// Accepts only "A"-"Z", "a"-"z", "0"-"9", "+" and "/", a length that is a multiple of four, and
// exactly the "=" that the last group needs, with the unused bits of its last symbol zero. No
// white space, no URL-safe letters, no prefix. The empty text is no bytes. A text that stands for
// more than `max_bytes` is refused from its length alone, so page input is bounded before any
// work is spent on it.
std::variant<std::string, Base64Error> decode_base64_strict(
    std::string_view text, std::size_t max_bytes = kBase64Unbounded);

// The same rules once every "\r" and "\n" is left out, wherever it stands: for stored text that
// a writer may have wrapped into lines. Offsets in a refusal count in `text` as given.
std::variant<std::string, Base64Error> decode_base64_wrapped(std::string_view text);

// The length of the padded text of `size` bytes.
constexpr std::size_t base64_encoded_size(std::size_t size) {
  return (size + 2) / 3 * 4;
}

// Writes the padded text of `bytes` at `out`, which has room for base64_encoded_size of them,
// and returns the end of what it wrote. For a caller that places the text inside a larger
// buffer of its own.
char* encode_base64_into(std::string_view bytes, char* out);

// The padded standard form, which decode_base64_strict reads back.
std::string encode_base64(std::string_view bytes);

}  // namespace platform
