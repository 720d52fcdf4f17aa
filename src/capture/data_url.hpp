#pragma once
// The picture as the service page takes it: a PNG data URL.
#include <string>
#include <string_view>

namespace app {

inline constexpr std::string_view kPngDataUrlPrefix = "data:image/png;base64,";

// "data:image/png;base64," and the standard Base64 text (RFC 4648 alphabet, padded) of `png`.
std::string png_data_url(std::string_view png);

// The same URL as a JSON string, ready to be an event's payload. A data URL has no character
// that JSON escapes, so it only gains its quotes.
std::string png_data_url_json(std::string_view png);

}  // namespace app
