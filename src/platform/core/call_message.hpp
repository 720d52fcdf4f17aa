#pragma once
// One call as it reaches the command transport: the body a page posted, bounded, parsed and
// admitted in that order. Nothing of the body is re-serialised before admission has decided.
#include <string>
#include <string_view>
#include <variant>

#include "platform/app.hpp"
#include "platform/core/admission.hpp"

namespace platform {

struct AdmittedCall {
  Caller caller;  // with the page's token from the body
  std::string command;
  std::string args_json;  // the arguments as compact JSON; "{}" when the call has none
};

struct RefusedCall {
  Caller caller;
  int status;  // 400 malformed, 403 refused, 413 too large
  std::string reason;
  // Whether the page may read the reason (the grant's own pages); others only see a failure.
  bool readable = false;
  std::string command;  // when the body named one
};

// `caller` is what the engine reported (window and Origin); the body only adds the page's token.
std::variant<AdmittedCall, RefusedCall> parse_and_admit(const Admission& admission, Caller caller,
                                                        std::string_view body);

}  // namespace platform
