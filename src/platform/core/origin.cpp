#include "platform/core/origin.hpp"

namespace platform {
namespace {

bool is_plain_printable_ascii(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || c == '\\') return false;
  }
  return true;
}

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
  if (origin.port != 0 && origin.port != origin_detail::default_port(origin.scheme))
    text += ":" + std::to_string(origin.port);
  return text;
}

std::optional<ScopeUrl> parse_scope_url(std::string_view url) {
  if (!is_plain_printable_ascii(url)) return std::nullopt;
  const std::size_t sep = url.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  const std::string_view scheme = url.substr(0, sep);
  if (!origin_detail::is_valid_scheme(scheme)) return std::nullopt;

  const std::string_view rest = url.substr(sep + 3);
  const std::size_t authority_end = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, authority_end);
  // User information is refused outright: "https://trusted@evil/" names the host evil.
  if (authority.find('@') != std::string_view::npos) return std::nullopt;
  const auto origin = origin_detail::parse_authority(scheme, authority);
  if (!origin) return std::nullopt;

  std::string_view path = "/";
  if (authority_end != std::string_view::npos && rest[authority_end] == '/') {
    const std::string_view after = rest.substr(authority_end);
    path = after.substr(0, after.find_first_of("?#"));
  }
  return ScopeUrl{*origin, path};
}

}  // namespace platform
