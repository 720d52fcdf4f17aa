/*
 * Lets a page open a web or mail address in the user's default program. The handler strips the
 * command's prefix, open_command checks the arguments, shell_open_target decides whether the
 * address is allowed, and only then does the launcher run. Every path answers the invocation once,
 * with a refusal text or with "null" on success. The launcher is passed in, so the checks do not
 * depend on GIO.
 */
#include "platform/shell_service.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/bounded_json.hpp"
#include "platform/glib_owned.hpp"
#include "platform/url.hpp"

namespace platform {

namespace {
using json = nlohmann::json;

// The parser would quietly drop surrounding blanks and inner tabs and line breaks; a page that
// sends them gets a refusal instead of an address that differs from what it sent.
bool has_blank_or_control(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    // Without the cast, bytes above 0x7f would be negative where char is signed, and UTF-8 text
    // would count as control characters.
    auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7f;
  });
}

void refuse(const InvocationPtr& invocation, const std::string& reason) {
  invocation->reject(json(reason).dump());
}

// The target text: "path" as the page functions send it, "url" as an alias.
std::optional<std::string> target_argument(const json& args) {
  // "path" wins when both are strings; a "path" of another type falls through to "url".
  for (const char* key : {"path", "url"}) {
    auto it = args.find(key);
    if (it != args.end() && it->is_string()) return it->get<std::string>();
  }
  return std::nullopt;
}

void open_command(const InvocationPtr& invocation, const UriLauncher& launcher) {
  json args = platform::parse_page_json(invocation->args_json());
  if (!args.is_object()) return refuse(invocation, "invalid arguments: expected an object");
  // An explicit null counts as not given.
  if (auto with = args.find("with"); with != args.end() && !with->is_null())
    return refuse(invocation, "shell open: choosing the program to open with is not allowed");
  auto text = target_argument(args);
  if (!text) return refuse(invocation, "invalid arguments: missing the text field \"path\"");
  auto target = shell_open_target(*text);
  if (auto* refusal = std::get_if<OpenRefusal>(&target)) return refuse(invocation, refusal->reason);
  // The launcher returns an error text, or nullopt when it succeeded.
  if (auto error = launcher(std::get<OpenTarget>(target).uri))
    return refuse(invocation, "shell open failed: " + *error);
  invocation->resolve("null");
}
}  // namespace

std::variant<OpenTarget, OpenRefusal> shell_open_target(std::string_view text) {
  const std::string refused = "shell open: only absolute http, https and mailto URLs are allowed";
  if (text.empty() || has_blank_or_control(text)) return OpenRefusal{refused};
  auto url = Url::parse(text);
  if (!url) return OpenRefusal{refused};
  const std::string& scheme = url->scheme();
  if (scheme == "http" || scheme == "https") {
    if (url->hostname().empty()) return OpenRefusal{refused};
  } else if (scheme == "mailto") {
    // A mailto address has no host; its recipient is the path, so a bare "mailto:" is refused.
    if (url->pathname().empty()) return OpenRefusal{refused};
  } else {
    return OpenRefusal{refused};
  }
  // The parser's own form is handed on, not the page's text, so what is launched is what was
  // checked.
  return OpenTarget{url->href()};
}

std::optional<std::string> launch_default_for_uri(const std::string& uri) {
  GError* error = nullptr;
  const bool launched = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error);
  // Takes ownership at once, so the error is freed on both returns.
  const glib::OwnedError failure(error);
  if (launched) return std::nullopt;
  return std::string(failure && failure->message ? failure->message : "no handler");
}

ServiceHandler make_shell_service(UriLauncher launcher) {
  return [launcher = std::move(launcher)](App&, const InvocationPtr& invocation) {
    const std::string& command = invocation->command();
    auto bar = command.find('|');
    // Keeps what follows the first bar: "x|open" gives "open", while "x|y|open" gives "y|open" and
    // is refused.
    std::string name = bar == std::string::npos ? command : command.substr(bar + 1);
    if (name == "open") return open_command(invocation, launcher);
    refuse(invocation, "command " + command + " not allowed");
  };
}

}  // namespace platform
