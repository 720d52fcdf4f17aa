/*
 * Connects menu clicks, window events and the key listener to the program. The event handlers
 * receive their payload as raw JSON text, so size limits and parsing are left to them.
 */
#pragma once
// The program's handlers, installed by start-up.
#include <string>

#include "platform/app.hpp"
#include "quit_policy.hpp"
#include "window_events.hpp"

namespace app {

void setup_app(platform::App& app);

void on_menu_event(platform::App& app, const std::string& id);
void start_global_key_task(platform::App& app);
void on_login_changed(platform::App& app, const std::string& payload_json);
void on_scroll_event(platform::App& app, const std::string& payload_json);
void on_navigation_changed(platform::App& app, const std::string& payload_json);

}  // namespace app
