#pragma once
// Origins and URLs as the permission checks see them: parsed into scheme, host and port and
// compared part by part, never as text, so that no look-alike host passes by prefix or suffix.

#include <algorithm>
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

// Whether a URL parser reads the host as an IPv4 address: its last label (a single trailing dot
// aside) is all digits, or "0x" and hexadecimal digits.
constexpr bool ends_in_number(std::string_view h) {
  if (h.size() > 1 && h.back() == '.') h.remove_suffix(1);
  const std::size_t dot = h.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? h : h.substr(dot + 1);
  if (last.empty()) return false;
  std::size_t digits = 0;
  while (digits < last.size() && is_digit(last[digits])) ++digits;
  if (digits == last.size()) return true;
  if (last.size() < 2 || last[0] != '0' || to_lower(last[1]) != 'x') return false;
  for (char c : last.substr(2)) {
    if (!is_hex(c)) return false;
  }
  return true;
}

// Four decimal numbers of at most 255, without leading zeros: the one form an engine shows.
constexpr bool is_dotted_quad(std::string_view h) {
  for (int part = 0; part < 4; ++part) {
    const std::size_t dot = h.find('.');
    if ((dot == std::string_view::npos) != (part == 3)) return false;
    const std::string_view number = h.substr(0, dot);
    if (number.empty() || number.size() > 3 || (number.size() > 1 && number[0] == '0'))
      return false;
    int value = 0;
    for (char c : number) {
      if (!is_digit(c)) return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255) return false;
    h.remove_prefix(dot == std::string_view::npos ? h.size() : dot + 1);
  }
  return true;
}

// Host names as an engine serialises them: ASCII letters, digits, "-", "." and "_" (IDN hosts
// arrive in their ASCII form), or an IPv6 literal in brackets. Anything else, a percent sign,
// "@" or a backslash among them, is refused rather than interpreted. An IPv4 address is read only
// in its dotted form: "127.1", "0x7f.1" and "127.0.0.01" are loaded from 127.0.0.1, and a host
// compared as written must be the host that is reached.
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
  return !ends_in_number(h) || is_dotted_quad(h);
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

// Schemes whose URLs carry no origin to read: a file's is the engine's own choice, and the
// others' documents take theirs from whoever made them, or have an opaque one.
constexpr bool has_no_origin(std::string_view scheme) {
  for (std::string_view s : {"file", "data", "about", "javascript", "blob"}) {
    if (equals_ignoring_case(scheme, s)) return true;
  }
  return false;
}

// "scheme://authority" and what follows the authority (its path, query or fragment).
struct UrlParts {
  std::string_view scheme;
  std::string_view authority;
  std::string_view rest;
};

// Refuses, rather than guesses at, the forms that URL parsers read differently: backslashes,
// bytes outside printable ASCII (spaces, tabs and line breaks, which some parsers drop, among
// them), and a scheme that is not followed by "//".
constexpr std::optional<UrlParts> split_url(std::string_view url) {
  for (char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || c == '\\') return std::nullopt;
  }
  const std::size_t sep = url.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  const std::string_view scheme = url.substr(0, sep);
  if (!is_valid_scheme(scheme)) return std::nullopt;
  const std::string_view after = url.substr(sep + 3);
  const std::size_t end = std::min(after.find_first_of("/?#"), after.size());
  return UrlParts{scheme, after.substr(0, end), after.substr(end)};
}

}  // namespace origin_detail

// The origin of an absolute URL, the one reading of it that every check shares: what the
// permissions admit, which window a document is confined to, which address a popup may show,
// when a redirect keeps its credentials. No origin (and so no match with any) when the text
// could name one host to us and another to the engine: user information ("https://evil\@trusted/"
// loads evil, "https://trusted@evil/" too), a percent-encoded or non-ASCII host, an empty or
// over-long port, an IPv4 address in a form other than dotted; nor for file:, data:, about:,
// javascript: and blob: URLs. Scheme and host keep the case they are written in.
constexpr std::optional<Origin> origin_of_url(std::string_view url) {
  const auto parts = origin_detail::split_url(url);
  if (!parts || origin_detail::has_no_origin(parts->scheme)) return std::nullopt;
  if (parts->authority.find('@') != std::string_view::npos) return std::nullopt;
  return origin_detail::parse_authority(parts->scheme, parts->authority);
}

// Scheme and host compared without regard to ASCII case, ports by their effective value.
constexpr bool same_origin(const Origin& a, const Origin& b) {
  return origin_detail::equals_ignoring_case(a.scheme, b.scheme) &&
         origin_detail::equals_ignoring_case(a.host, b.host) && a.port == b.port;
}

// Reads a serialised origin, the form of an Origin header: "scheme://host" with an optional
// ":port" and nothing else (no user information, no path, no trailing slash). "null", the empty
// text and every other form give no origin.
constexpr std::optional<Origin> parse_origin(std::string_view text) {
  const auto parts = origin_detail::split_url(text);
  if (!parts || !parts->rest.empty()) return std::nullopt;
  return origin_of_url(text);
}

// The origin as a page's `location` shows it: scheme and host in lower case, the port only where
// it is not the scheme's default.
std::string serialized_origin(const Origin& origin);

// serialized_origin of origin_of_url(url); empty when the URL has no origin.
std::string serialized_origin_of_url(std::string_view url);

// The parts of an absolute URL that a URL-scope entry constrains.
struct ScopeUrl {
  Origin origin;
  std::string_view path;  // "/" when the URL has no path
};

// Reads "scheme://host[:port][/path][?query][#fragment]", its origin as origin_of_url reads it:
// a URL without one is in no scope.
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
