#pragma once
// The mini window ("mini"): the service's small translation page, always on top and without a
// taskbar button, built hidden once the user has logged in. The copy gesture brings it up with
// the copied text (show_mini) while the main window is hidden.
#include <string>
#include <string_view>

#include "platform/app.hpp"

namespace app {

// The service's login page returning to its mini page with an empty text:
// base + "/login?url=" + the encoded base + "/mini?sl=auto&tl=auto&text=".
std::string mini_start_url(std::string_view web_origin);

// The window's settings for the start URL and user agent.
platform::WindowOptions mini_window_options(std::string start_url, std::string user_agent);

// Builds the hidden mini window, waiting while the main thread creates it; nothing when a window
// "mini" exists by then. `ua` is the user agent the welcome page reported. Runs on a thread of
// its own.
void create_mini_window(platform::App& app, std::string ua);

// Starts create_mini_window with the stored user agent unless a mini window exists. Main thread.
void spawn_mini_window(platform::App& app);

}  // namespace app
