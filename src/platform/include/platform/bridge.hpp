#pragma once
// The one place that decides who may call what: every page call passes `admit_call` before anything
// runs, and every event delivery to a page passes `admit_delivery`, both over the program's
// permission table (platform/permissions.hpp). A refused call of a page of the grant is answered
// with its reason (a local page's crash report then says what was refused); any other page only
// sees its call fail.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "platform/app.hpp"

namespace platform {

// The largest call body a page may send. A saved file travels as Base64 inside one call, so this
// is also the largest file a page can save (48 MiB of file data).
inline constexpr std::size_t kMaxCallBody = 64u << 20;
// The largest payload an event or channel message may carry, whoever sends it: a full-screen
// capture travels as a PNG data URL.
inline constexpr std::size_t kMaxEventPayload = 64u << 20;

class Admission;

// `args` is the call's bounded parse; nothing has been re-serialised when this decides.
bool admit_call(const Admission& admission, const Caller& caller, std::string_view command,
                const nlohmann::json& args);
bool admit_delivery(const Admission& admission, std::string_view label, std::string_view origin,
                    std::string_view event);

}  // namespace platform
