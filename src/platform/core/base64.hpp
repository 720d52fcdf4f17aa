#pragma once
// Base64 of RFC 4648, standard alphabet, read strictly: what a page hands over is taken exactly as
// written or refused with the place where it goes wrong.
#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

namespace platform {

struct Base64Error {
  // Says what was wrong and where: the offset and the byte, or the length.
  std::string description;
};

// Accepts only "A"-"Z", "a"-"z", "0"-"9", "+" and "/", a length that is a multiple of four, and
// exactly the "=" that the last group needs, with the unused bits of its last symbol zero. No
// white space, no URL-safe letters, no prefix. The empty text is no bytes.
std::variant<std::string, Base64Error> decode_base64_strict(std::string_view text);

// The padded standard form, which decode_base64_strict reads back.
std::string encode_base64(std::string_view bytes);

}  // namespace platform
