// Fuzz target: every input is a call body as a page could post it to the command transport, from
// a local page, a service page, a foreign site in a website-translation window, a page of the
// service framed by a foreign site and a sandboxed frame. Beyond not crashing or recursing, the
// transport must decide every body, never let a foreign page read a refusal, and hand on only
// arguments that are themselves bounded; what it admits goes on into the decoders that the call
// reaches: the program's command arguments and the readers of the events pages send.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "build_settings.hpp"
#include "events/event_forms.hpp"
#include "main/commands/command_args.hpp"
#include "permissions.hpp"
#include "platform/bounded_json.hpp"
#include "platform/bridge.hpp"
#include "platform/channel.hpp"
#include "platform/core/call_message.hpp"
#include "platform/core/event_bus.hpp"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

const platform::Admission kThisBuild{config::permissions()};

const platform::Caller kCallers[] = {
    {"welcome", "app://localhost", 1, {}, "app://localhost"},
    {"main", build_settings::kWebOrigin, 1, {}, build_settings::kWebOrigin},
    {"translate", "https://site.example", 1, {}, "https://site.example"},
    {"translate", build_settings::kWebOrigin, 1, {}, "https://site.example"},
    {"main", "null", 1, {}, build_settings::kWebOrigin},
};

bool is_grant_page(const platform::Caller& caller) {
  return caller.top_origin == caller.origin && caller.origin != "https://site.example" &&
         caller.origin != "null";
}

// What the program does with an admitted call's arguments: its own commands decode them (and
// answer, whatever they are); the events pages send are read by the native listeners.
void decode_admitted(const platform::AdmittedCall& call, const std::string& args_text) {
  namespace ev = events;
  if (const auto command = app::find_command(call.command)) {
    const auto decoded = app::decode_args(*command, app::CallArgs::borrowing(call.args));
    require(decoded || decoded.error().starts_with("invalid args `"));
    // The arguments read in place decode as their text does.
    const auto from_text = app::decode_args(*command, app::CallArgs::from_json_text(args_text));
    require(decoded.ok() == from_text.ok());
    require(decoded || decoded.error() == from_text.error());
    return;
  }
  if (call.command != "plugin:event|emit") return;
  const auto args = nlohmann::json::parse(args_text, nullptr, false);
  require(args.is_object());
  const auto payload = args.find("payload");
  if (payload == args.end()) return;
  const std::string text = payload->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  (void)ev::read_login_event(text);
  (void)ev::read_scroll_event(text);
  (void)ev::read_navigation_change_event(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  for (const auto& caller : kCallers) {
    const auto outcome = platform::parse_and_admit(kThisBuild, caller, body);
    if (const auto* refused = std::get_if<platform::RefusedCall>(&outcome)) {
      require(refused->status == 400 || refused->status == 403 || refused->status == 413);
      require(refused->readable == is_grant_page(caller));
      continue;
    }
    const auto& call = std::get<platform::AdmittedCall>(outcome);
    require(caller.origin != "null");
    require(is_grant_page(caller) || body.size() <= platform::kMaxEventsOnlyBody);
    const std::string args_text = call.args_json();
    // No key given twice gets past the transport.
    require(!platform::parse_page_json(args_text).is_discarded());
    decode_admitted(call, args_text);
    require(platform::is_bounded_json(args_text, platform::kMaxCallBody));
    // What a delivery or a channel message would carry stays one bounded JSON text.
    const std::string message = platform::event_message("onX", call.caller.token, {1}, args_text);
    require(platform::is_bounded_json(message, platform::kMaxCallBody + 1024));
    require(platform::is_bounded_json(platform::channel_message(1, args_text, call.caller.token),
                                      platform::kMaxCallBody + 1024));
  }
  return 0;
}
