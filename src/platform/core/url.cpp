/*
 * Turns text, optionally read against a base URL, into a normalised Url, and writes its parts back
 * as text. Url::parse_detailed checks the UTF-8, trims the input and hands it to UrlParser, a
 * state machine that looks at one byte per step and gathers in a shared buffer what can only be
 * judged once it is complete. Hosts go through parse_host, which tells IPv6, IPv4, domain and
 * opaque hosts apart and serialises them. Encoding happens while parsing, so href and the other
 * getters only join stored pieces.
 */
#include "platform/url.hpp"

#include <array>
#include <cstddef>

namespace platform {

namespace {

constexpr char kHexUpper[] = "0123456789ABCDEF";

// Takes an int, as the digit and hex tests do, so that the parsers can pass -1 for the end of the
// input and get false.
bool is_ascii_alpha(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(int c) {
  return c >= '0' && c <= '9';
}
bool is_ascii_hex(int c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_ascii_alnum(int c) {
  return is_ascii_alpha(c) || is_ascii_digit(c);
}
char to_ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
// The caller must have tested the character first; anything that is no hex digit would fall
// through to the last line and give a meaningless number.
int hex_value(int c) {
  if (is_ascii_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

bool in_any(unsigned char b, std::string_view extra) {
  return extra.find(static_cast<char>(b)) != std::string_view::npos;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    // lo and hi bound the second byte only, where the special cases of UTF-8 show. ED A0 80 would
    // be the surrogate U+D800; after ED the limit is 9F, so A0 is refused.
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    // C0 and C1 could only start overlong forms of ASCII, so two-byte sequences begin at C2.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      len = 3;
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (i + len > s.size()) return false;
    const auto b1 = static_cast<unsigned char>(s[i + 1]);
    if (b1 < lo || b1 > hi) return false;
    for (std::size_t k = 2; k < len; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if (b < 0x80 || b > 0xBF) return false;
    }
    i += len;
  }
  return true;
}

bool is_forbidden_host_byte(unsigned char b) {
  // NUL is tested by itself because it would end the string literal given to in_any.
  return b == 0x00 || b == '\t' || b == '\n' || b == '\r' || in_any(b, " #/:<>?@[\\]^|");
}

bool is_forbidden_domain_byte(unsigned char b) {
  // Hosts are checked after percent-decoding, so a '%' found here is a literal one: "a%25b"
  // decodes to "a%b" and is refused.
  return is_forbidden_host_byte(b) || b <= 0x1F || b == '%' || b == 0x7F;
}

bool equals_ignore_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (to_ascii_lower(a[i]) != to_ascii_lower(b[i])) return false;
  }
  return true;
}

bool is_single_dot(std::string_view s) {
  // The encoded spelling counts as a dot too. Path encoding leaves '%' alone, so the segment still
  // reads as it was typed.
  return s == "." || equals_ignore_case(s, "%2e");
}

bool is_double_dot(std::string_view s) {
  return s == ".." || equals_ignore_case(s, ".%2e") || equals_ignore_case(s, "%2e.") ||
         equals_ignore_case(s, "%2e%2e");
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}

bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  // "C:" and "C:/x" match, "C:x" does not: the letter must be the whole of a segment.
  return s.size() == 2 || in_any(static_cast<unsigned char>(s[2]), "/\\?#");
}

// ---- Hosts -------------------------------------------------------------------------------------

struct ParsedHost {
  HostKind kind;
  std::string text;  // serialised
};
using HostResult = std::variant<ParsedHost, UrlError>;

// Above the largest limit parse_ipv4 uses, 2^32, yet small enough that one more step of value * 16
// + 15 cannot overflow 64 bits.
constexpr std::uint64_t kNumberTooLarge = std::uint64_t{1} << 40;

// One part of a dotted IPv4 address: decimal, "0x" hexadecimal or "0" octal. Values beyond any
// valid address saturate, which keeps the comparison against the limits correct.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    // "0x" with nothing after it leaves no digits to read and yields 0.
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : s) {
    const bool ok = radix == 16 ? is_ascii_hex(c) : (c >= '0' && c < '0' + radix);
    if (!ok) return std::nullopt;
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(hex_value(c));
    if (value > kNumberTooLarge) value = kNumberTooLarge;
  }
  return value;
}

std::vector<std::string_view> split_on_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

bool ends_in_a_number(std::string_view domain) {
  auto parts = split_on_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (parse_ipv4_number(last)) return true;
  if (last.empty()) return false;
  for (char c : last) {
    if (!is_ascii_digit(c)) return false;
  }
  return true;
}

std::optional<std::string> parse_ipv4(std::string_view domain) {
  auto parts = split_on_dots(domain);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // The last number fills all the bytes the earlier ones leave. "127.1" has two numbers, so the
  // last may go up to 2^24 - 1, and the result is 127.0.0.1.
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    address += numbers[i] << (8 * (3 - i));
  }
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!out.empty()) out += '.';
    out += std::to_string((address >> shift) & 0xFF);
  }
  return out;
}

// Reads the text between the brackets into eight 16-bit pieces. piece_index is the next piece to
// fill, and compress is the index just after a "::", or -1 if there was none.
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view in) {
  std::array<std::uint16_t, 8> address{};
  int piece_index = 0;
  int compress = -1;
  std::size_t p = 0;
  auto at = [&](std::size_t i) -> int {
    return i < in.size() ? static_cast<unsigned char>(in[i]) : -1;
  };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    // The "::" takes up one piece itself, so it stands for at least one zero.
    compress = ++piece_index;
  }
  while (at(p) != -1) {
    if (piece_index == 8) return std::nullopt;
    if (at(p) == ':') {
      // A second "::" would leave the number of zeros in each one open.
      if (compress != -1) return std::nullopt;
      ++p;
      compress = ++piece_index;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && is_ascii_hex(at(p))) {
      value = value * 0x10 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      // The digits were read as hexadecimal; go back and read them again as the first decimal part
      // of an embedded IPv4 address.
      p -= length;
      // The IPv4 tail fills two pieces, so it can start at piece 6 at the latest.
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (!is_ascii_digit(at(p))) return std::nullopt;
        while (is_ascii_digit(at(p))) {
          const int number = at(p) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        // Two decimal parts share one piece: 192.168 becomes 192 * 256 + 168, which is 0xC0A8.
        address[piece_index] =
            static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':') {
      ++p;
      // The input may not end in a single ':'. For "1::" the second colon is still there, and the
      // top of the loop handles it.
      if (at(p) == -1) return std::nullopt;
    } else if (at(p) != -1) {
      return std::nullopt;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress != -1) {
    // Moves the pieces read after "::" to the end, with the zeros left in between. For "::1",
    // compress is 1 and piece_index 2, so the one piece is swapped from index 1 to index 7.
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is written as "::".
  int compress = -1;
  // Starts at 1 so that a lone zero piece is written as "0". The strict comparison below keeps the
  // first of two equally long runs.
  int best = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  std::string out = "[";
  bool ignore_zero = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore_zero && address[i] == 0) continue;
    ignore_zero = false;
    if (compress == i) {
      // After an earlier piece one ':' is already written, so a second one completes the "::";
      // only at the start are both needed.
      out += (i == 0) ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    static constexpr char kHexLower[] = "0123456789abcdef";
    std::string piece;
    unsigned v = address[i];
    // Runs at least once, so that a zero piece gives "0" rather than nothing.
    do {
      piece.insert(piece.begin(), kHexLower[v & 0xF]);
      v >>= 4;
    } while (v != 0);
    out += piece;
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// The host of a non-special URL is neither decoded nor lower-cased. Forbidden bytes refuse it;
// controls and non-ASCII bytes are percent-encoded. An empty one is allowed here, and callers that
// need a host test for it before.
HostResult parse_opaque_host(std::string_view input) {
  for (char c : input) {
    if (is_forbidden_host_byte(static_cast<unsigned char>(c))) return UrlError::Invalid;
  }
  if (input.empty()) return ParsedHost{HostKind::Empty, ""};
  return ParsedHost{HostKind::Opaque, percent_encode(input, EncodeSet::C0Control)};
}

// Domain to ASCII for the inputs that need no IDNA mapping: an ASCII domain none of whose labels
// is an A-label comes out lower-cased; anything else is left to a full IDNA implementation.
std::variant<std::string, UrlError> ascii_domain(std::string_view decoded) {
  if (!is_valid_utf8(decoded)) return UrlError::Invalid;  // would map to U+FFFD: disallowed
  std::string lower;
  lower.reserve(decoded.size());
  for (char c : decoded) {
    // A non-ASCII name could be valid after IDNA mapping, hence UnsupportedHost and not Invalid.
    if (static_cast<unsigned char>(c) >= 0x80) return UrlError::UnsupportedHost;
    lower += to_ascii_lower(c);
  }
  for (auto label : split_on_dots(lower)) {
    if (label.substr(0, 4) == "xn--") return UrlError::UnsupportedHost;
  }
  if (lower.empty()) return UrlError::Invalid;
  for (char c : lower) {
    if (is_forbidden_domain_byte(static_cast<unsigned char>(c))) return UrlError::Invalid;
  }
  return lower;
}

HostResult parse_host(std::string_view input, bool is_opaque) {
  // Brackets are tested before is_opaque, because IPv6 addresses are read the same way in special
  // and other URLs.
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return UrlError::Invalid;
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return UrlError::Invalid;
    return ParsedHost{HostKind::Ipv6, serialize_ipv6(*address)};
  }
  if (is_opaque) return parse_opaque_host(input);
  auto domain = ascii_domain(percent_decode(input));
  if (auto* error = std::get_if<UrlError>(&domain)) return *error;
  auto& text = std::get<std::string>(domain);
  if (ends_in_a_number(text)) {
    auto ipv4 = parse_ipv4(text);
    if (!ipv4) return UrlError::Invalid;
    return ParsedHost{HostKind::Ipv4, std::move(*ipv4)};
  }
  return ParsedHost{HostKind::Domain, std::move(text)};
}

// Removes leading and trailing C0 controls and spaces, then every tab and newline.
std::string preprocess(std::string_view input) {
  std::size_t begin = 0;
  std::size_t end = input.size();
  while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
  std::string out;
  out.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) {
    const char c = input[i];
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

}  // namespace

// ---- Percent-encoding --------------------------------------------------------------------------

bool in_encode_set(unsigned char b, EncodeSet set) {
  switch (set) {
    case EncodeSet::C0Control:
      return b <= 0x1F || b > 0x7E;
    case EncodeSet::Fragment:
      return in_encode_set(b, EncodeSet::C0Control) || in_any(b, " \"<>`");
    case EncodeSet::Query:
      return in_encode_set(b, EncodeSet::C0Control) || in_any(b, " \"#<>");
    case EncodeSet::SpecialQuery:
      return in_encode_set(b, EncodeSet::Query) || b == '\'';
    case EncodeSet::Path:
      return in_encode_set(b, EncodeSet::Query) || in_any(b, "?^`{}");
    case EncodeSet::Userinfo:
      return in_encode_set(b, EncodeSet::Path) || in_any(b, "/:;=@[\\]|");
    case EncodeSet::Component:
      return in_encode_set(b, EncodeSet::Userinfo) || in_any(b, "$%&+,");
    case EncodeSet::Unreserved:
      return !(is_ascii_alnum(b) || in_any(b, "-._~"));
  }
  // Reached only for a value outside the enumeration; encoding is then the answer.
  return true;
}

// Works byte by byte, so a multi-byte character becomes several escapes: U+00E9 gives "%C3%A9".
std::string percent_encode(std::string_view bytes, EncodeSet set) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (in_encode_set(b, set)) {
      out += '%';
      out += kHexUpper[b >> 4];
      out += kHexUpper[b & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

// A '%' without two hex digits after it is kept as it is, so decoding cannot fail. The output is
// not scanned again: "%2541" becomes "%41". It may hold any byte, including NUL and invalid UTF-8.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && is_ascii_hex(text[i + 1]) &&
        is_ascii_hex(text[i + 2])) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool is_special_scheme(std::string_view scheme) {
  return scheme == "ftp" || scheme == "file" || scheme == "http" || scheme == "https" ||
         scheme == "ws" || scheme == "wss";
}

// "file" is special but has no default port, so it gives nullopt like an unknown scheme.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// ---- The parser --------------------------------------------------------------------------------

class UrlParser {
 public:
  // The input must already be valid UTF-8 and preprocessed. The base may be null; it is not
  // copied, so it has to outlive run().
  UrlParser(std::string input, const Url* base) : input_(std::move(input)), base_(base) {}

  std::variant<Url, UrlError> run() {
    for (;;) {
      const int c = at(pointer_);
      if (auto error = step(c)) return *error;
      if (pointer_ >= size()) break;
      ++pointer_;
    }
    return std::move(url_);
  }

 private:
  enum class State {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
  };
  static constexpr int kEof = -1;
  using Step = std::optional<UrlError>;

  std::ptrdiff_t size() const { return static_cast<std::ptrdiff_t>(input_.size()); }
  int at(std::ptrdiff_t i) const {
    return (i >= 0 && i < size()) ? static_cast<unsigned char>(input_[static_cast<std::size_t>(i)])
                                  : kEof;
  }
  // The text after the current byte, for looking ahead; from_pointer includes the current byte.
  std::string_view remaining() const {
    const auto from = static_cast<std::size_t>(pointer_ + 1);
    return from < input_.size() ? std::string_view(input_).substr(from) : std::string_view();
  }
  std::string_view from_pointer() const {
    const auto from = static_cast<std::size_t>(pointer_);
    return from < input_.size() ? std::string_view(input_).substr(from) : std::string_view();
  }
  bool special() const { return is_special_scheme(url_.scheme_); }
  // "/", or "\" in a special URL: both end a path segment there.
  bool is_slash(int c) const { return c == '/' || (special() && c == '\\'); }

  void set_host(ParsedHost host) {
    url_.host_kind_ = host.kind;
    url_.host_ = std::move(host.text);
  }
  // Needs a base. The states that call it are entered only after base_ was found to be set.
  void copy_authority_from_base() {
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_kind_ = base_->host_kind_;
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
  }
  void shorten_path() {
    auto& path = url_.path_;
    if (url_.scheme_ == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) {
      return;
    }
    if (!path.empty()) path.pop_back();
  }
  void start_query() {
    // An empty query differs from an absent one, since href writes the "?" for it. It must also be
    // set before query() appends to it. start_fragment does the same for the fragment.
    url_.query_ = "";
    state_ = State::Query;
  }
  void start_fragment() {
    url_.fragment_ = "";
    state_ = State::Fragment;
  }

  Step step(int c) {
    switch (state_) {
      case State::SchemeStart:
        return scheme_start(c);
      case State::Scheme:
        return scheme(c);
      case State::NoScheme:
        return no_scheme(c);
      case State::SpecialRelativeOrAuthority:
        return special_relative_or_authority(c);
      case State::PathOrAuthority:
        return path_or_authority(c);
      case State::Relative:
        return relative(c);
      case State::RelativeSlash:
        return relative_slash(c);
      case State::SpecialAuthoritySlashes:
        return special_authority_slashes(c);
      case State::SpecialAuthorityIgnoreSlashes:
        return special_authority_ignore_slashes(c);
      case State::Authority:
        return authority(c);
      case State::Host:
        return host(c);
      case State::Port:
        return port(c);
      case State::File:
        return file(c);
      case State::FileSlash:
        return file_slash(c);
      case State::FileHost:
        return file_host(c);
      case State::PathStart:
        return path_start(c);
      case State::Path:
        return path(c);
      case State::OpaquePath:
        return opaque_path(c);
      case State::Query:
        return query(c);
      case State::Fragment:
        return fragment(c);
    }
    return UrlError::Invalid;
  }

  Step scheme_start(int c) {
    if (is_ascii_alpha(c)) {
      buffer_ += to_ascii_lower(static_cast<char>(c));
      state_ = State::Scheme;
    } else {
      state_ = State::NoScheme;
      --pointer_;
    }
    return {};
  }

  Step scheme(int c) {
    if (is_ascii_alnum(c) || c == '+' || c == '-' || c == '.') {
      buffer_ += to_ascii_lower(static_cast<char>(c));
      return {};
    }
    if (c != ':') {
      buffer_.clear();
      state_ = State::NoScheme;
      // What looked like a scheme was none, as in "foo/bar". The loop's increment brings -1 to 0,
      // so the text is read again from its first byte.
      pointer_ = -1;
      return {};
    }
    url_.scheme_ = std::move(buffer_);
    // A moved-from string has no specified content, and the next states expect an empty buffer.
    buffer_.clear();
    if (url_.scheme_ == "file") {
      state_ = State::File;
    } else if (special() && base_ && base_->scheme_ == url_.scheme_) {
      state_ = State::SpecialRelativeOrAuthority;
    } else if (special()) {
      state_ = State::SpecialAuthoritySlashes;
    } else if (remaining().starts_with('/')) {
      state_ = State::PathOrAuthority;
      ++pointer_;
    } else {
      url_.opaque_path_ = true;
      state_ = State::OpaquePath;
    }
    return {};
  }

  Step no_scheme(int c) {
    // Without a base a relative reference means nothing, and a base with an opaque path has no
    // segments to resolve against, so only a fragment can be added to it.
    if (!base_ || (base_->opaque_path_ && c != '#')) return UrlError::Invalid;
    if (base_->opaque_path_) {
      url_.scheme_ = base_->scheme_;
      url_.opaque_path_ = true;
      url_.opaque_path_text_ = base_->opaque_path_text_;
      url_.query_ = base_->query_;
      start_fragment();
    } else {
      state_ = base_->scheme_ != "file" ? State::Relative : State::File;
      --pointer_;
    }
    return {};
  }

  Step special_relative_or_authority(int c) {
    if (c == '/' && remaining().starts_with('/')) {
      state_ = State::SpecialAuthorityIgnoreSlashes;
      ++pointer_;
    } else {
      state_ = State::Relative;
      --pointer_;
    }
    return {};
  }

  Step path_or_authority(int c) {
    if (c == '/') {
      state_ = State::Authority;
    } else {
      state_ = State::Path;
      --pointer_;
    }
    return {};
  }

  Step relative(int c) {
    url_.scheme_ = base_->scheme_;
    if (is_slash(c)) {
      state_ = State::RelativeSlash;
      return {};
    }
    // What is kept from the base depends on the first byte. "?x" keeps the path, "#x" keeps path
    // and query, and empty input keeps both. Anything else replaces the last segment: "c" against
    // "/a/b" gives "/a/c".
    copy_authority_from_base();
    url_.path_ = base_->path_;
    url_.query_ = base_->query_;
    if (c == '?') {
      start_query();
    } else if (c == '#') {
      start_fragment();
    } else if (c != kEof) {
      url_.query_.reset();
      shorten_path();
      state_ = State::Path;
      --pointer_;
    }
    return {};
  }

  // The second byte after a leading slash decides: "//h" keeps only the scheme of the base, while
  // "/p" keeps its authority and starts a new path.
  Step relative_slash(int c) {
    if (special() && (c == '/' || c == '\\')) {
      state_ = State::SpecialAuthorityIgnoreSlashes;
    } else if (c == '/') {
      state_ = State::Authority;
    } else {
      copy_authority_from_base();
      state_ = State::Path;
      --pointer_;
    }
    return {};
  }

  Step special_authority_slashes(int c) {
    state_ = State::SpecialAuthorityIgnoreSlashes;
    if (c == '/' && remaining().starts_with('/')) {
      ++pointer_;
    } else {
      --pointer_;
    }
    return {};
  }

  Step special_authority_ignore_slashes(int c) {
    if (c != '/' && c != '\\') {
      state_ = State::Authority;
      --pointer_;
    }
    return {};
  }

  // Reads up to the end of the authority to learn whether an '@' occurs. What stands before it
  // becomes credentials; what follows the last one is read a second time by the host state.
  Step authority(int c) {
    if (c == '@') {
      // Another '@' shows that the previous one belonged to the credentials: "a@b@h" gives the
      // user name "a%40b" and the host "h".
      if (at_sign_seen_) buffer_.insert(0, "%40");
      at_sign_seen_ = true;
      for (char b : buffer_) {
        // Only the first ':' separates name and password. Later ones are encoded, so "u:p:q@" has
        // the password "p%3Aq".
        if (b == ':' && !password_token_seen_) {
          password_token_seen_ = true;
          continue;
        }
        const std::string encoded = percent_encode(std::string_view(&b, 1), EncodeSet::Userinfo);
        (password_token_seen_ ? url_.password_ : url_.username_) += encoded;
      }
      buffer_.clear();
    } else if (c == kEof || c == '?' || c == '#' || is_slash(c)) {
      if (at_sign_seen_ && buffer_.empty()) return UrlError::Invalid;
      pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
      buffer_.clear();
      state_ = State::Host;
    } else {
      buffer_ += static_cast<char>(c);
    }
    return {};
  }

  Step host(int c) {
    // Inside brackets a ':' belongs to an IPv6 address and does not start a port.
    if (c == ':' && !inside_brackets_) {
      if (buffer_.empty()) return UrlError::Invalid;
      auto parsed = parse_host(buffer_, !special());
      if (auto* error = std::get_if<UrlError>(&parsed)) return *error;
      set_host(std::get<ParsedHost>(std::move(parsed)));
      buffer_.clear();
      state_ = State::Port;
    } else if (c == kEof || c == '?' || c == '#' || is_slash(c)) {
      --pointer_;
      if (special() && buffer_.empty()) return UrlError::Invalid;
      auto parsed = parse_host(buffer_, !special());
      if (auto* error = std::get_if<UrlError>(&parsed)) return *error;
      set_host(std::get<ParsedHost>(std::move(parsed)));
      buffer_.clear();
      state_ = State::PathStart;
    } else {
      if (c == '[') inside_brackets_ = true;
      if (c == ']') inside_brackets_ = false;
      buffer_ += static_cast<char>(c);
    }
    return {};
  }

  Step port(int c) {
    if (is_ascii_digit(c)) {
      buffer_ += static_cast<char>(c);
      return {};
    }
    if (c != kEof && c != '?' && c != '#' && !is_slash(c)) return UrlError::Invalid;
    if (!buffer_.empty()) {
      std::uint32_t value = 0;
      for (char d : buffer_) {
        value = value * 10 + static_cast<std::uint32_t>(d - '0');
        // Tested after each digit, so a long row of digits cannot overflow value. Leading zeros do
        // no harm: "0080" is 80.
        if (value > 65535) return UrlError::Invalid;
      }
      const auto port = static_cast<std::uint16_t>(value);
      if (default_port(url_.scheme_) == port) {
        url_.port_.reset();
      } else {
        url_.port_ = port;
      }
      buffer_.clear();
    }
    state_ = State::PathStart;
    --pointer_;
    return {};
  }

  Step file(int c) {
    url_.scheme_ = "file";
    url_.host_kind_ = HostKind::Empty;
    url_.host_.clear();
    if (c == '/' || c == '\\') {
      state_ = State::FileSlash;
      return {};
    }
    if (base_ && base_->scheme_ == "file") {
      url_.host_kind_ = base_->host_kind_;
      url_.host_ = base_->host_;
      url_.path_ = base_->path_;
      url_.query_ = base_->query_;
      if (c == '?') {
        start_query();
        return {};
      }
      if (c == '#') {
        start_fragment();
        return {};
      }
      if (c == kEof) return {};  // the base as it is
      url_.query_.reset();
      if (!starts_with_windows_drive_letter(from_pointer())) {
        shorten_path();
      } else {
        url_.path_.clear();
      }
    }
    state_ = State::Path;
    --pointer_;
    return {};
  }

  Step file_slash(int c) {
    if (c == '/' || c == '\\') {
      state_ = State::FileHost;
      return {};
    }
    if (base_ && base_->scheme_ == "file") {
      url_.host_kind_ = base_->host_kind_;
      url_.host_ = base_->host_;
      if (!starts_with_windows_drive_letter(from_pointer()) && !base_->path_.empty() &&
          is_normalized_windows_drive_letter(base_->path_[0])) {
        url_.path_.push_back(base_->path_[0]);
      }
    }
    state_ = State::Path;
    --pointer_;
    return {};
  }

  Step file_host(int c) {
    if (c != kEof && c != '/' && c != '\\' && c != '?' && c != '#') {
      buffer_ += static_cast<char>(c);
      return {};
    }
    --pointer_;
    if (is_windows_drive_letter(buffer_)) {
      state_ = State::Path;  // the buffer becomes the first path segment
      return {};
    }
    if (buffer_.empty()) {
      url_.host_kind_ = HostKind::Empty;
      url_.host_.clear();
    } else {
      auto parsed = parse_host(buffer_, false);
      if (auto* error = std::get_if<UrlError>(&parsed)) return *error;
      auto host = std::get<ParsedHost>(std::move(parsed));
      if (host.text == "localhost") host = ParsedHost{HostKind::Empty, ""};
      set_host(std::move(host));
      buffer_.clear();
    }
    state_ = State::PathStart;
    return {};
  }

  Step path_start(int c) {
    if (special()) {
      state_ = State::Path;
      if (c != '/' && c != '\\') --pointer_;
    } else if (c == '?') {
      start_query();
    } else if (c == '#') {
      start_fragment();
    } else if (c != kEof) {
      state_ = State::Path;
      if (c != '/') --pointer_;
    }
    return {};
  }

  Step path(int c) {
    if (c != kEof && !is_slash(c) && c != '?' && c != '#') {
      buffer_ += percent_encode(
          std::string_view(input_).substr(static_cast<std::size_t>(pointer_), 1), EncodeSet::Path);
      return {};
    }
    const bool ends_with_slash = is_slash(c);
    if (is_double_dot(buffer_)) {
      shorten_path();
      // A dot segment at the end leaves an empty last segment, which keeps the trailing slash:
      // "/a/b/.." becomes "/a/". When a slash follows, the next segment takes care of that.
      if (!ends_with_slash) url_.path_.emplace_back();
    } else if (is_single_dot(buffer_)) {
      if (!ends_with_slash) url_.path_.emplace_back();
    } else {
      // Only the first segment of a file URL can be a drive; "C|" is stored as "C:", the form
      // shorten_path recognises.
      if (url_.scheme_ == "file" && url_.path_.empty() && is_windows_drive_letter(buffer_)) {
        buffer_[1] = ':';
      }
      url_.path_.push_back(buffer_);
    }
    buffer_.clear();
    if (c == '?') start_query();
    if (c == '#') start_fragment();
    return {};
  }

  // The text is kept as one piece, with no segments and no dot handling, so "mailto:a/../b" stays
  // as written.
  Step opaque_path(int c) {
    if (c == '?') {
      start_query();
    } else if (c == '#') {
      start_fragment();
    } else if (c == ' ') {
      // A space right before the query or fragment is encoded so that it survives re-parsing.
      const auto rest = remaining();
      const bool before_query_or_fragment = rest.starts_with('?') || rest.starts_with('#');
      url_.opaque_path_text_ += before_query_or_fragment ? "%20" : " ";
    } else if (c != kEof) {
      const char b = static_cast<char>(c);
      url_.opaque_path_text_ += percent_encode(std::string_view(&b, 1), EncodeSet::C0Control);
    }
    return {};
  }

  Step query(int c) {
    // Only '#' or the end closes a query; a further '?' is part of it. The whole buffer is encoded
    // then, and in a special URL the apostrophe too.
    if (c == '#' || c == kEof) {
      *url_.query_ +=
          percent_encode(buffer_, special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
      buffer_.clear();
      if (c == '#') start_fragment();
    } else {
      buffer_ += static_cast<char>(c);
    }
    return {};
  }

  Step fragment(int c) {
    // Runs to the end of the input; another '#' is ordinary text here and is not encoded.
    if (c != kEof) {
      const char b = static_cast<char>(c);
      *url_.fragment_ += percent_encode(std::string_view(&b, 1), EncodeSet::Fragment);
    }
    return {};
  }

  std::string input_;
  const Url* base_;
  Url url_;
  State state_ = State::SchemeStart;
  // The component being read. Path segments are encoded as they enter it; authority, host, port
  // and query go in raw. The state that completes a component empties it.
  std::string buffer_;
  // Signed, because it stands at -1 when a state steps back from the first byte.
  std::ptrdiff_t pointer_ = 0;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  // Stays set across several '@' signs: in "a:b@c@h" the second part continues the password, which
  // becomes "b%40c".
  bool password_token_seen_ = false;
};

// ---- Url ---------------------------------------------------------------------------------------

std::variant<Url, UrlError> Url::parse_detailed(std::string_view input, const Url* base) {
  // Checked before parsing, so the states can handle single bytes without caring about broken
  // sequences.
  if (!is_valid_utf8(input)) return UrlError::Invalid;
  return UrlParser(preprocess(input), base).run();
}

std::optional<Url> Url::parse(std::string_view input, const Url* base) {
  auto result = parse_detailed(input, base);
  if (auto* url = std::get_if<Url>(&result)) return std::move(*url);
  return std::nullopt;
}

bool Url::is_special() const {
  return is_special_scheme(scheme_);
}

// An IPv6 host is already stored with its brackets, so a port can be appended directly.
std::string Url::host() const {
  if (!port_) return host_;
  return host_ + ":" + std::to_string(*port_);
}

std::string Url::pathname() const {
  if (opaque_path_) return opaque_path_text_;
  std::string out;
  for (const auto& segment : path_) {
    out += '/';
    out += segment;
  }
  return out;
}

std::string Url::search() const {
  // A bare "?" gives an empty string here, although href still writes it; hash() treats a bare "#"
  // the same way.
  return (query_ && !query_->empty()) ? "?" + *query_ : std::string();
}

std::string Url::hash() const {
  return (fragment_ && !fragment_->empty()) ? "#" + *fragment_ : std::string();
}

std::string Url::href() const {
  std::string out = scheme_ + ":";
  if (has_host()) {
    out += "//";
    if (has_credentials()) {
      out += username_;
      // The name is written even when it is empty, so a password alone comes out as ":p@".
      if (!password_.empty()) out += ":" + password_;
      out += '@';
    }
    out += host();
  } else if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) {
    // Keeps a path that begins with "//" from being read back as an authority.
    out += "/.";
  }
  out += pathname();
  if (query_) out += "?" + *query_;
  if (fragment_) out += "#" + *fragment_;
  return out;
}

std::string Url::origin() const {
  if (scheme_ == "blob") {
    auto inner = Url::parse(pathname());
    if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) return inner->origin();
    return "null";
  }
  if (scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" ||
      scheme_ == "ftp") {
    return scheme_ + "://" + host();
  }
  // The text "null", not an empty string, stands for schemes without such an origin, "file" among
  // them.
  return "null";
}

}  // namespace platform
