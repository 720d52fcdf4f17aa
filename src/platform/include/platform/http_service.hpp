#pragma once
// The HTTP service of the pages: "plugin:http|fetch", "fetch_send", "fetch_read_body" and
// "fetch_cancel", carried out with libcurl off the main thread.
//
// Wire form (arguments and answers are JSON; bytes travel as standard Base64 text):
//   fetch {clientConfig: {method, url, headers: [[name, value], ...], data: Base64 or null,
//          maxRedirections?: n, connectTimeout?: ms, proxy?: (ignored)}}
//     -> the request id (a number); refused at once when the scope does not allow `url`
//   fetch_send {rid: request id}
//     -> {status, statusText, url (final), headers: [[name, value], ...], rid: answer id}
//   fetch_read_body {rid: answer id}
//     -> the body as Base64 text; the body is released
//   fetch_cancel {rid: request id}
//     -> null; a waiting fetch_send fails with "Request canceled"
// Errors are JSON strings. Ids belong to the window that made the request; another window's id
// counts as unknown.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/app.hpp"
#include "platform/permissions.hpp"

namespace platform {

// Whether a request may go to `url`. Asked for the first address and again before every redirect
// is followed; called from the service's worker threads, so it must not touch shared mutable state.
using HttpScope = std::function<bool(std::string_view url)>;

// The scope that a permission table's HTTP entries allow, as the bridge admits it.
HttpScope http_scope_of(const Permissions& permissions);

struct HttpServiceOptions {
  // A CA bundle that replaces the system's (test builds that talk to a local stand-in); empty
  // keeps the system's.
  std::string ca_file;
  // Larger answers fail instead of filling memory.
  std::size_t max_body_bytes = 32u * 1024u * 1024u;
  // Requests and unread answers that one service holds at a time.
  std::size_t max_open = 256;
  // Used when the page gives no redirect limit.
  long default_max_redirects = 20;
};

ServiceHandler make_http_service(HttpScope scope_allows);
ServiceHandler make_http_service(HttpScope scope_allows, HttpServiceOptions options);

}  // namespace platform
