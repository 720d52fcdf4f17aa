#pragma once
// "plugin:shell|open": hands a web or mail address to the desktop's default handler. Pages choose
// neither the program nor anything beyond an absolute http, https or mailto URL.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/app.hpp"

namespace platform {

// Opens `uri` with the desktop's default handler; returns an error text on failure.
using UriLauncher = std::function<std::optional<std::string>(const std::string& uri)>;

struct OpenTarget {
  std::string uri;  // the parsed URL's serialisation, the only text that reaches the launcher
};
struct OpenRefusal {
  std::string reason;
};

// Checks a page's text: only absolute http and https URLs with a host, and mailto URLs.
std::variant<OpenTarget, OpenRefusal> shell_open_target(std::string_view text);

// The desktop's default handler through GIO; no shell and no command line are involved.
std::optional<std::string> launch_default_for_uri(const std::string& uri);

ServiceHandler make_shell_service(UriLauncher launcher = launch_default_for_uri);

}  // namespace platform
