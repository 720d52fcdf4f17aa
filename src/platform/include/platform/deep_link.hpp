#pragma once
// Deep links of the program's own scheme: which launch arguments count as one, the payload of the
// event that announces it, the path that the main window is sent to, the deep link kept for the
// main window's first page, and that first page's address.
//
// Every input here comes from outside (a command line, an event payload): what cannot be used is
// refused as an empty optional, never by ending the process.

#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/url.hpp"

namespace platform {

// The event that carries new deep links, as a JSON array of URL strings.
inline constexpr std::string_view kDeepLinkEvent = "deep-link://new-url";

// The deep link in a launch's arguments (`args`: those after the program's path): there must be
// exactly one argument, and it must parse as a URL whose scheme is one of `schemes`.
std::optional<Url> deep_link_from_args(std::span<const std::string> args,
                                       std::span<const std::string> schemes);

// The payload announcing `link`: a JSON array holding its serialisation.
std::string deep_link_payload(const Url& link);

// Reads a payload strictly: one JSON array whose elements are all strings that parse as URLs,
// followed by nothing but white space. An empty array is a valid (empty) list.
std::optional<std::vector<Url>> parse_deep_link_payload(std::string_view payload);

// The path that the main window's page is sent to for `links`: the path of the first URL, without
// its query and fragment ("/translate" for example-app://app/translate?x=1#top, "" for
// example-app://app). Refused for an empty list, and for a path that a page could read as
// another address: one that begins with "//" or "/\" (a host), or an opaque path such as the
// "javascript:alert(1)" of example-app:javascript:alert(1).
std::optional<std::string> deep_link_navigation_path(const std::vector<Url>& links);

// The deep links last taken from a command line, kept for the main window's first page. Each new
// deep link replaces the list. Safe to use from any thread.
class DeepLinkStore {
 public:
  // Applies the deep-link step to a launch's arguments: when they hold a deep link, records it as
  // the current list and returns the payload to announce it with. One whose payload would be
  // longer than the pages take is dropped, and said on standard error.
  std::optional<std::string> record_from_args(std::span<const std::string> args,
                                              std::span<const std::string> schemes);
  void replace(Url link);
  // A copy of the current list; none before the first deep link.
  std::optional<std::vector<Url>> current() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::vector<Url>> links_;
};

// The address that the service's login page returns to when the main window is built:
// `web_origin` (the service's base URL, no trailing slash), or `web_origin` followed by the text
// that the first deep link has after "://app" (up to a second "://app"). That text is taken only
// when it is empty or begins with a single "/", or with "?" or "#", and only when the result is
// still a URL of the web origin itself without user information; otherwise the web origin alone.
std::string main_return_url(std::string_view web_origin,
                            const std::optional<std::vector<Url>>& deep_links);

// The main window's start URL: `web_origin` + "/login?url=" + the return address of
// main_return_url, percent-encoded with EncodeSet::Unreserved.
std::string main_start_url(std::string_view web_origin,
                           const std::optional<std::vector<Url>>& deep_links);

}  // namespace platform
