#pragma once
// The one place that decides who may call what: every page call passes `admit_call` before anything
// runs, and every event delivery to a page passes `admit_delivery`.
#include <string>
#include <string_view>

#include "platform/app.hpp"

namespace platform {

bool admit_call(const Caller& caller, std::string_view command, const std::string& args_json);
bool admit_delivery(std::string_view label, std::string_view origin, std::string_view event);
// A refused call of a page of the grant is answered with its reason (a local page's crash report
// then says what was refused); any other page only sees its call fail.
bool refusal_reason_readable(const Caller& caller);

}  // namespace platform
