// Fuzz target: every input is a call body as a page could post it to the command transport, from
// a local page, a service page, a foreign site in a website-translation window and a sandboxed
// frame. Beyond not crashing or recursing, the transport must decide every body, never let a
// foreign page read a refusal, and hand on only arguments that are themselves bounded.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "build_settings.hpp"
#include "permissions.hpp"
#include "platform/bridge.hpp"
#include "platform/channel.hpp"
#include "platform/core/bounded_json.hpp"
#include "platform/core/call_message.hpp"
#include "platform/core/event_bus.hpp"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

const platform::Admission kThisBuild{config::permissions()};

const platform::Caller kCallers[] = {
    {"welcome", "app://localhost", 1, {}},
    {"main", build_settings::kWebOrigin, 1, {}},
    {"translate", "https://site.example", 1, {}},
    {"main", "null", 1, {}},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  for (const auto& caller : kCallers) {
    const auto outcome = platform::parse_and_admit(kThisBuild, caller, body);
    if (const auto* refused = std::get_if<platform::RefusedCall>(&outcome)) {
      require(refused->status == 400 || refused->status == 403 || refused->status == 413);
      require(!refused->readable || caller.label == "welcome" || caller.label == "main");
      require(caller.origin != "null" || !refused->readable);
      continue;
    }
    const auto& call = std::get<platform::AdmittedCall>(outcome);
    require(caller.origin != "null");
    require(platform::is_bounded_json(call.args_json, platform::kMaxCallBody));
    // What a delivery or a channel message would carry stays one bounded JSON text.
    const std::string message =
        platform::event_message("onX", call.caller.token, {1}, call.args_json);
    require(platform::is_bounded_json(message, platform::kMaxCallBody + 1024));
    require(
        platform::is_bounded_json(platform::channel_message(1, call.args_json, call.caller.token),
                                  platform::kMaxCallBody + 1024));
  }
  return 0;
}
