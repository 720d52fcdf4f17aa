#pragma once
// The program's handlers, installed by start-up.
#include <string>

#include "main/gesture/gesture.hpp"
#include "main/menus/menu_events.hpp"
#include "main/quit/quit_policy.hpp"
#include "main/windows/window_events.hpp"
#include "platform/app.hpp"

namespace app {

// `keys`: the key listener and clipboard of the copy gesture.
void setup_app(platform::App& app, GlobalKeys keys);

// Starts the hook task, which lives for the rest of the process.
void start_global_key_task(platform::App& app, GlobalKeys keys);
void on_login_changed(platform::App& app, const std::string& payload_json);
void on_scroll_event(platform::App& app, const std::string& payload_json);
void on_navigation_changed(platform::App& app, const std::string& payload_json);

}  // namespace app
