#pragma once
// One call as it reaches the command transport: the body a page posted, bounded, parsed and
// admitted in that order. Nothing of the body is re-serialised before admission has decided.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/app.hpp"
#include "platform/core/admission.hpp"
#include "platform/core/call_parts.hpp"

namespace platform {

struct AdmittedCall {
  Caller caller;  // with the page's token from the body
  std::string command;
  nlohmann::json args;  // an empty object when the call has none
  // The texts that follow the call in parts, when it stated any; they are not in `args`.
  std::optional<Following> following;

  // The arguments as compact JSON, for the readers that take text.
  std::string args_json() const;
};

struct RefusedCall {
  Caller caller;
  int status;  // 400 malformed, 403 refused, 413 too large
  std::string reason;
  // Whether the page may read the reason (the grant's own pages); others only see a failure.
  bool readable = false;
  std::string command;  // when the body named one
};

// The largest body the transport reads from this caller, known before any of it is read: a page
// of the grant may save a file through one call; a foreign page may send no more than the largest
// event its window lets it emit; 0 for a caller that may call nothing at all.
std::size_t call_body_cap(const Admission& admission, const Caller& caller);

// What a top-level document of this window may send before it sends anything, for the page API in
// that document, which refuses a larger call itself so that its body never leaves the page's web
// process: {"origins": {origin: [cap, in_flight]}, "other": [cap, in_flight]}, origins as a page's
// `location` shows them, "other" for a web page of any other origin; a page of no web origin
// named there may call nothing. `cap` is call_body_cap's, `in_flight` what that document's calls
// may hold at once.
nlohmann::json page_call_limits(const Admission& admission, std::string_view label);

// "body of N bytes is over the limit of M"; without N, for a body whose size was not stated and
// that passed M while it was read.
std::string over_limit_reason(std::size_t size, std::size_t cap);
std::string over_limit_reason(std::size_t cap);

// A call refused before its body was read (over its cap, or no room among the bodies in flight);
// readable, like every refusal, by the grant's pages only.
RefusedCall refuse_unread(const Admission& admission, const Caller& caller, int status,
                          std::string reason);

// `caller` is what the engine reported (window, Origin and the top-level document's origin); the
// body only adds the page's token. A body over the caller's cap is refused unparsed, and so is a
// call whose following texts would take it past that cap. Texts may follow only where
// `following_texts` lets them.
std::variant<AdmittedCall, RefusedCall> parse_and_admit(const Admission& admission, Caller caller,
                                                        std::string_view body,
                                                        const FollowingTexts& following_texts = {});

}  // namespace platform
