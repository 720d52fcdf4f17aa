/*
 * Turns a launch's arguments into a deep link, keeps the latest one, and derives from it the
 * address the main page starts at. A link enters through record_from_args, which checks it, writes
 * it as a one-element JSON array and stores it; parse_deep_link_payload reads such an array back
 * under the same size limit. The stored list is shared behind a mutex. The return address is the
 * web origin plus the text after the first link's app marker when that text stays on the origin,
 * and the bare origin otherwise.
 */
#include "platform/deep_link.hpp"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace platform {

namespace {

using nlohmann::json;

// Payloads come from pages and other launches; no honest one comes near this.
constexpr std::size_t kMaxPayloadBytes = 64 * 1024;
constexpr std::string_view kAppMarker = "://app";

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  });
  return out;
}

bool is_registered_scheme(const Url& url, std::span<const std::string> schemes) {
  // The listed name is lowered before the comparison, so "MyApp" in the list matches a link whose
  // scheme() is "myapp".
  return std::any_of(schemes.begin(), schemes.end(),
                     [&](const std::string& s) { return ascii_lower(s) == url.scheme(); });
}

// Accepts exactly one flat array of strings; anything else stops the parse at once, before any
// nesting can build up.
class StringArrayReader : public json::json_sax_t {
 public:
  std::vector<std::string> strings;

  bool null() override { return false; }
  bool boolean(bool) override { return false; }
  bool number_integer(number_integer_t) override { return false; }
  bool number_unsigned(number_unsigned_t) override { return false; }
  bool number_float(number_float_t, const string_t&) override { return false; }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return false; }
  bool key(string_t&) override { return false; }
  bool end_object() override { return false; }
  bool string(string_t& value) override {
    // At depth 0 the string stands bare, with no array around it, and is refused.
    if (depth_ != 1) return false;
    strings.push_back(std::move(value));
    return true;
  }
  bool start_array(std::size_t) override {
    // An array inside the array arrives while depth_ is 1 and ends the parse.
    if (depth_ != 0 || seen_array_) return false;
    depth_ = 1;
    seen_array_ = true;
    return true;
  }
  bool end_array() override {
    depth_ = 0;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  int depth_ = 0;
  bool seen_array_ = false;
};

// A return piece may only continue the web origin's own address: a path, a query or a fragment.
// "//host" and "/\host" would name another host, as would anything else after "://app"
// ("app.evil.example", "app@evil.example", "app:8080").
bool is_plain_continuation(std::string_view piece) {
  if (piece.empty()) return true;
  if (piece[0] == '?' || piece[0] == '#') return true;
  if (piece[0] != '/') return false;
  return piece.size() == 1 || (piece[1] != '/' && piece[1] != '\\');
}

bool stays_on_origin(const std::string& candidate, std::string_view web_origin) {
  // The joined address is parsed again and compared part by part, so the answer rests on what the
  // URL parser sees and not on how the text begins.
  const auto origin = Url::parse(web_origin);
  const auto url = Url::parse(candidate);
  if (!origin || !url) return false;
  return !url->has_credentials() && url->scheme() == origin->scheme() &&
         url->hostname() == origin->hostname() && url->port() == origin->port();
}

// The text of `link` between its first "://app" and the next one (or the end).
std::optional<std::string> text_after_app_marker(const std::string& link) {
  const auto start = link.find(kAppMarker);
  if (start == std::string::npos) return std::nullopt;
  const auto from = start + kAppMarker.size();
  const auto end = link.find(kAppMarker, from);
  return link.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

}  // namespace

std::optional<Url> deep_link_from_args(std::span<const std::string> args,
                                       std::span<const std::string> schemes) {
  // Exactly one argument counts; no arguments, or a link with anything beside it, give nothing.
  if (args.size() != 1) return std::nullopt;
  auto url = Url::parse(args[0]);
  if (!url || !is_registered_scheme(*url, schemes)) return std::nullopt;
  return url;
}

std::string deep_link_payload(const Url& link) {
  return json::array({link.href()}).dump();
}

std::optional<std::vector<Url>> parse_deep_link_payload(std::string_view payload) {
  if (payload.size() > kMaxPayloadBytes) return std::nullopt;
  StringArrayReader reader;
  bool complete = false;
  try {
    // The true demands that the whole input is consumed, so text after the closing bracket fails;
    // the false refuses comments.
    complete = json::sax_parse(payload, &reader, json::input_format_t::json, true, false);
  } catch (const json::exception&) {
    return std::nullopt;
  }
  if (!complete) return std::nullopt;
  std::vector<Url> links;
  links.reserve(reader.strings.size());
  for (const auto& text : reader.strings) {
    auto url = Url::parse(text);
    // One bad address voids the whole payload; a partial list is never returned.
    if (!url) return std::nullopt;
    links.push_back(std::move(*url));
  }
  return links;
}

std::optional<std::string> deep_link_navigation_path(const std::vector<Url>& links) {
  if (links.empty()) return std::nullopt;
  const Url& first = links.front();
  if (first.has_opaque_path()) return std::nullopt;
  std::string path = first.pathname();
  // A path such as "//host/x" would name another host when navigated to, so it gives nothing. The
  // link's query and fragment are not part of the result.
  if (path.size() >= 2 && (path[1] == '/' || path[1] == '\\')) return std::nullopt;
  return path;
}

std::optional<std::string> DeepLinkStore::record_from_args(std::span<const std::string> args,
                                                           std::span<const std::string> schemes) {
  auto link = deep_link_from_args(args, schemes);
  if (!link) return std::nullopt;
  std::string payload = deep_link_payload(*link);
  // The pages would refuse it (parse_deep_link_payload), so it is dropped here, where the
  // launch's arguments are at hand, and not without a word.
  if (payload.size() > kMaxPayloadBytes) {
    std::fprintf(stderr, "deep link dropped: %zu bytes, more than the %zu a deep link may have\n",
                 payload.size(), kMaxPayloadBytes);
    return std::nullopt;
  }
  // Stored only after the size check, so a dropped link leaves the earlier one in place. The limit
  // counts the JSON text: a link of 65,532 bytes with nothing to escape makes 65,536 with its
  // brackets and quotes, and still passes.
  replace(std::move(*link));
  return payload;
}

void DeepLinkStore::replace(Url link) {
  std::lock_guard lock(mutex_);
  links_ = std::vector<Url>{std::move(link)};
}

// Hands out a copy made under the lock, so a later replace does not change what the caller holds.
std::optional<std::vector<Url>> DeepLinkStore::current() const {
  std::lock_guard lock(mutex_);
  return links_;
}

std::string main_return_url(std::string_view web_origin,
                            const std::optional<std::vector<Url>>& deep_links) {
  std::string base(web_origin);
  if (!deep_links || deep_links->empty()) return base;
  const auto piece = text_after_app_marker(deep_links->front().href());
  if (!piece || !is_plain_continuation(*piece)) return base;
  std::string candidate = base + *piece;
  if (!stays_on_origin(candidate, web_origin)) return base;
  return candidate;
}

std::string main_start_url(std::string_view web_origin,
                           const std::optional<std::vector<Url>>& deep_links) {
  // Encoding keeps the return address a single query value: its own "?", "&" and "#" cannot split
  // or end the url parameter.
  return std::string(web_origin) + "/login?url=" +
         percent_encode(main_return_url(web_origin, deep_links), EncodeSet::Unreserved);
}

}  // namespace platform
