#pragma once
// Start-up's installation of the program's handlers: the listeners of the pages' events, the
// menu and tray handlers, and the task that listens for the copy gesture. Each handler lives in
// the group of what it does.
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

}  // namespace app
