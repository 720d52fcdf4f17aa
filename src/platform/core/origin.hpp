#pragma once
// Origins and URLs as the permission checks see them: parsed into scheme, host and port and
// compared part by part, never as text, so that no look-alike host passes by prefix or suffix.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The origin of the local pages, which the asset scheme serves.
inline constexpr const char* kLocalOrigin = "app://localhost";

// A tuple origin. The views point into the text it was read from.
struct Origin {
  std::string_view scheme;
  std::string_view host;
  // The port in effect: the one written, or the scheme's default; 0 for a scheme without a
  // default port when none is written.
  std::uint32_t port = 0;
};

namespace origin_detail {

constexpr char to_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
constexpr bool is_hex(char c) {
  return is_digit(c) || (to_lower(c) >= 'a' && to_lower(c) <= 'f');
}

constexpr bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (to_lower(a[i]) != to_lower(b[i])) return false;
  }
  return true;
}

constexpr bool is_valid_scheme(std::string_view s) {
  if (s.empty() || !is_alpha(s[0])) return false;
  for (char c : s) {
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// Host names as an engine serialises them: ASCII letters, digits, "-", "." and "_" (IDN hosts
// arrive in their ASCII form), or an IPv6 literal in brackets. Anything else, a percent sign,
// "@" or a backslash among them, is refused rather than interpreted.
constexpr bool is_valid_host(std::string_view h) {
  if (h.empty()) return false;
  if (h.front() == '[') {
    if (h.size() < 3 || h.back() != ']') return false;
    for (char c : h.substr(1, h.size() - 2)) {
      if (!is_hex(c) && c != ':' && c != '.') return false;
    }
    return true;
  }
  for (char c : h) {
    if (!is_alpha(c) && !is_digit(c) && c != '-' && c != '.' && c != '_') return false;
  }
  return true;
}

constexpr std::uint32_t default_port(std::string_view scheme) {
  if (equals_ignoring_case(scheme, "http") || equals_ignoring_case(scheme, "ws")) return 80;
  if (equals_ignoring_case(scheme, "https") || equals_ignoring_case(scheme, "wss")) return 443;
  return 0;
}

constexpr std::optional<std::uint32_t> parse_port(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (value > 65535) return std::nullopt;
  return value;
}

// "host" or "host:port" (the host possibly a bracketed IPv6 literal).
constexpr std::optional<Origin> parse_authority(std::string_view scheme,
                                                std::string_view authority) {
  std::string_view host = authority;
  std::optional<std::string_view> port_text;
  const std::size_t bracket = authority.rfind(']');
  const std::size_t colon = authority.rfind(':');
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    host = authority.substr(0, colon);
    port_text = authority.substr(colon + 1);
  }
  if (!is_valid_host(host)) return std::nullopt;
  std::uint32_t port = default_port(scheme);
  if (port_text) {
    const auto parsed = parse_port(*port_text);
    if (!parsed) return std::nullopt;
    port = *parsed;
  }
  return Origin{scheme, host, port};
}

}  // namespace origin_detail

// Scheme and host compared without regard to ASCII case, ports by their effective value.
constexpr bool same_origin(const Origin& a, const Origin& b) {
  return origin_detail::equals_ignoring_case(a.scheme, b.scheme) &&
         origin_detail::equals_ignoring_case(a.host, b.host) && a.port == b.port;
}

// Reads a serialised origin, the form of an Origin header: "scheme://host" with an optional
// ":port" and nothing else (no user information, no path, no trailing slash). "null", the empty
// text and every other form give no origin.
constexpr std::optional<Origin> parse_origin(std::string_view text) {
  const std::size_t sep = text.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  const std::string_view scheme = text.substr(0, sep);
  if (!origin_detail::is_valid_scheme(scheme)) return std::nullopt;
  return origin_detail::parse_authority(scheme, text.substr(sep + 3));
}

// The origin as a page's `location` shows it: scheme and host in lower case, the port only where
// it is not the scheme's default.
std::string serialized_origin(const Origin& origin);

// The parts of an absolute URL that a URL-scope entry constrains.
struct ScopeUrl {
  Origin origin;
  std::string_view path;  // "/" when the URL has no path
};

// Reads "scheme://host[:port][/path][?query][#fragment]". Refuses, rather than guesses at, every
// form that URL parsers read differently: user information, backslashes, bytes outside printable
// ASCII (spaces and control characters included), an empty host.
std::optional<ScopeUrl> parse_scope_url(std::string_view url);

// Glob match where "*" stands for any run of characters ("**" likewise); every other character
// stands for itself.
constexpr bool glob_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = std::string_view::npos;
  std::size_t star_text = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_text = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace platform
