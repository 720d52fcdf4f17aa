// Fuzz target: every input is handed, as page-supplied text, to the command-argument decoders of
// all commands and to the readers of received event payloads. Beyond not crashing, the decoders
// must answer every call, and what the writers produce must read back.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "events/event_forms.hpp"
#include "main/commands/command_args.hpp"

namespace {

namespace ev = events;

void require(bool condition) {
  if (!condition) std::abort();
}

void decode_as_every_command(const app::CallArgs& call) {
  for (std::string_view name : app::kCommandNames) {
    const auto command = app::find_command(name);
    require(command.has_value());
    const auto decoded = app::decode_args(*command, call);
    if (decoded) {
      require(decoded.value().index() != 0 ||
              app::decode_args(*command, app::CallArgs::raw_bytes()));
    } else {
      const std::string& error = decoded.error();
      require(error.starts_with("invalid args `"));
      require(error.find("for command `" + std::string(name) + "`") != std::string::npos);
    }
  }
}

void read_as_every_payload(std::string_view text) {
  if (const auto login = ev::read_login_event(text)) {
    const auto again = ev::read_login_event(ev::write_payload(*login));
    require(again && again->is_login == login->is_login);
  }
  if (const auto urls = ev::read_url_list(text)) {
    const auto again = ev::read_url_list(ev::write_url_list_payload(*urls));
    require(again && *again == *urls);
  }
  if (const auto navigation = ev::read_navigation_change_event(text)) {
    const auto again = ev::read_navigation_change_event(
        std::string(R"({"url":)") + ev::write_text_payload(navigation->url) + "}");
    require(again && again->url == navigation->url);
  }
  (void)ev::read_scroll_event(text);
}

// Any bytes, valid UTF-8 or not, make one JSON string.
void write_as_text_payload(std::string_view text) {
  const std::string payload = ev::write_text_payload(text);
  const auto parsed = nlohmann::json::parse(payload, nullptr, false);
  require(parsed.is_string());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  decode_as_every_command(app::CallArgs::from_json_text(text));
  read_as_every_payload(text);
  write_as_text_payload(text);
  return 0;
}
