#pragma once
// URL parsing and serialisation in the manner of the WHATWG URL standard, for the URLs that the
// program itself reads: deep links of its own scheme, the service's web URLs, page URLs reported by
// the web view. Standard library only.
//
// Differences from a browser's parser, all on the refusing side:
// - the input must be valid UTF-8 (a browser would never see invalid bytes);
// - a domain of a special URL that needs IDNA processing (non-ASCII after percent-decoding, or a
//   label that begins with "xn--") is refused with UrlError::UnsupportedHost instead of being
//   mapped.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform {

// Byte sets for percent-encoding. All but Unreserved are the sets of the URL standard; bytes of
// non-ASCII characters are in every set.
enum class EncodeSet {
  C0Control,     // C0 controls and everything above "~"
  Fragment,      // C0Control plus space " < > `
  Query,         // C0Control plus space " # < >
  SpecialQuery,  // Query plus '
  Path,          // Query plus ? ^ ` { }
  Userinfo,      // Path plus / : ; = @ [ \ ] |
  Component,     // Userinfo plus $ % & + ,
  // Everything except A-Z a-z 0-9 - . _ ~ : how a free text (a return address, a clipboard text)
  // travels inside one query parameter.
  Unreserved,
};

bool in_encode_set(unsigned char byte, EncodeSet set);

// Encodes each byte of `bytes` that is in `set` as "%" and two upper-case hexadecimal digits.
std::string percent_encode(std::string_view bytes, EncodeSet set);

// Replaces each "%" followed by two hexadecimal digits by that byte; anything else stays.
std::string percent_decode(std::string_view text);

enum class UrlError {
  Invalid,          // not a URL
  UnsupportedHost,  // a domain that would need IDNA mapping; see the header comment
};

enum class HostKind { None, Empty, Domain, Ipv4, Ipv6, Opaque };

class Url {
 public:
  // Parses `input`, relative to `base` when one is given.
  static std::variant<Url, UrlError> parse_detailed(std::string_view input,
                                                    const Url* base = nullptr);
  static std::optional<Url> parse(std::string_view input, const Url* base = nullptr);

  // The serialisation.
  std::string href() const;

  // Lower-case scheme without the colon ("https"); protocol() adds the colon.
  const std::string& scheme() const { return scheme_; }
  std::string protocol() const { return scheme_ + ":"; }
  bool is_special() const;

  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  bool has_credentials() const { return !username_.empty() || !password_.empty(); }

  HostKind host_kind() const { return host_kind_; }
  bool has_host() const { return host_kind_ != HostKind::None; }
  // The serialised host ("example.com", "127.0.0.1", "[::1]"), empty when there is none.
  const std::string& hostname() const { return host_; }
  // hostname() followed by ":" and the port when the port is not the scheme's default.
  std::string host() const;
  // Absent when the URL has no port or the scheme's default port.
  std::optional<std::uint16_t> port() const { return port_; }

  bool has_opaque_path() const { return opaque_path_; }
  // The serialised path: "/a/b", "" for "example-app://app", the text of an opaque path.
  std::string pathname() const;

  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }
  // "?" + query, or "" when the query is absent or empty; hash() likewise with "#".
  std::string search() const;
  std::string hash() const;

  // The serialised origin: scheme "://" host [":" port] for http, https, ws, wss and ftp (and a
  // blob: URL of those), otherwise "null" (an opaque origin).
  std::string origin() const;

  bool operator==(const Url&) const = default;

 private:
  friend class UrlParser;

  std::string scheme_;
  std::string username_;
  std::string password_;
  HostKind host_kind_ = HostKind::None;
  std::string host_;
  std::optional<std::uint16_t> port_;
  bool opaque_path_ = false;
  std::string opaque_path_text_;
  std::vector<std::string> path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// The default port of a special scheme (80 for "http"), absent for "file" and other schemes.
std::optional<std::uint16_t> default_port(std::string_view scheme);

// True for ftp, file, http, https, ws and wss.
bool is_special_scheme(std::string_view scheme);

}  // namespace platform
