#pragma once
// The one place that decides who may call what: every page call passes `admit_call` before anything
// runs, and every event delivery to a page passes `admit_delivery`, both over the program's
// permission table (platform/permissions.hpp). A refused call of a page of the grant is answered
// with its reason (a local page's crash report then says what was refused); any other page only
// sees its call fail.
#include <cstddef>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>

#include "platform/app.hpp"

namespace platform {

// The largest call body a page may send. A saved file travels as Base64 inside one call, so this
// is also the largest file a page can save (48 MiB of file data).
inline constexpr std::size_t kMaxCallBody = 64u << 20;
// The largest call body of a foreign page that may use the event bus (a site in the website
// windows): its largest event is a request of the page translator, which carries a batch of the
// page's text. Measured on a long page (a whole book on one page, 1.8 MB of HTML, 30,000 text
// nodes): batches of 100 nodes take up to 20 KiB, and the page's whole text in one request 1.4 MiB,
// about 4 MiB were every character three bytes of UTF-8.
inline constexpr std::size_t kMaxEventsOnlyBody = 4u << 20;
// What the call bodies in flight may hold at once, for the whole program: the grant's pages
// together (room for a few files being saved) and the foreign pages together (a flood of theirs
// stays this small); and how many threads parse the large bodies.
inline constexpr std::size_t kMaxGrantBodiesInFlight = 192u << 20;
inline constexpr std::size_t kMaxEventsOnlyBodiesInFlight = 8u << 20;
inline constexpr std::size_t kCallParsers = 2;
// The largest payload an event or channel message may carry, whoever sends it: a full-screen
// capture travels as a PNG data URL.
inline constexpr std::size_t kMaxEventPayload = 64u << 20;

// The text arguments that may follow their call in parts, by command (the program's list). A
// command named here answers without waiting for those texts: the page sends them once the call
// is answered, and the command finds each one pending (Invocation::pending_text).
using FollowingTexts = std::map<std::string, std::set<std::string, std::less<>>, std::less<>>;

class Admission;

// `args` is the call's bounded parse; nothing has been re-serialised when this decides.
bool admit_call(const Admission& admission, const Caller& caller, std::string_view command,
                const nlohmann::json& args);
bool admit_delivery(const Admission& admission, std::string_view label, std::string_view origin,
                    std::string_view event);

}  // namespace platform
