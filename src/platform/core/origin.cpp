#include "platform/origin.hpp"

namespace platform {
namespace {

std::string lower_case(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::string serialized_origin(const Origin& origin) {
  std::string text = lower_case(origin.scheme) + "://" + lower_case(origin.host);
  // An https origin on port 0 is not the one on 443: only a scheme without a default port leaves
  // its 0 out.
  if (origin.port != origin_detail::default_port(origin.scheme))
    text += ":" + std::to_string(origin.port);
  return text;
}

std::string serialized_origin_of_url(std::string_view url) {
  const auto origin = origin_of_url(url);
  return origin ? serialized_origin(*origin) : std::string();
}

std::optional<ScopeUrl> parse_scope_url(std::string_view url) {
  const auto origin = origin_of_url(url);
  if (!origin) return std::nullopt;
  const std::string_view rest = origin_detail::split_url(url)->rest;
  std::string_view path = "/";
  if (!rest.empty() && rest[0] == '/') path = rest.substr(0, rest.find_first_of("?#"));
  return ScopeUrl{*origin, path};
}

}  // namespace platform
