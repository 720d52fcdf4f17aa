// Base64 of a PNG file into a data URL, in one pass into a buffer of the final size.
#include "capture/data_url.hpp"

#include "platform/base64.hpp"

namespace app {
namespace {

std::string build(std::string_view png, std::string_view before, std::string_view after) {
  const std::size_t encoded = platform::base64_encoded_size(png.size());
  std::string url;
  url.resize(before.size() + kPngDataUrlPrefix.size() + encoded + after.size());
  char* at = url.data();
  at += before.copy(at, before.size());
  at += kPngDataUrlPrefix.copy(at, kPngDataUrlPrefix.size());
  at = platform::encode_base64_into(png, at);
  after.copy(at, after.size());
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
