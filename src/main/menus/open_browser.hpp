#pragma once
// Opening a web address in the user's default browser, for the menus and the pages' command.
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell_service.hpp"

namespace app {

// Hands `url` to the default browser, or a mailto: or tel: link to the desktop's handler of its
// scheme. Nothing else goes there: another scheme could start another program. None on success,
// else the text that crash reporting gets: "open_browser error => " + url + " (" + why + ")".
std::optional<std::string> open_browser_failure(
    const std::string& url, const platform::UriLauncher& launch = platform::launch_default_for_uri);

// The same, with a failure sent to crash reporting as an error; the caller never learns of it.
void open_browser(const std::string& url);

}  // namespace app
