#include "handlers.hpp"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "build_settings.hpp"
#include "endpoints.hpp"

namespace app {

namespace {
using json = nlohmann::json;
}

bool invoke_handler(platform::App&, const platform::InvocationPtr& invocation) {
  const std::string& command = invocation->command();
  if (command == "get_update_server") {
    invocation->resolve(json(get_update_server()).dump());
  } else if (command == "check_valid_installed") {
    invocation->resolve("true");
  } else if (command == "security_accessibility_open" ||
             command == "security_screen_recording_open") {
    invocation->resolve("null");
  } else {
    return false;
  }
  return true;
}

void setup_app(platform::App& app) {
  std::printf("=> version: %s\n", build_settings::kVersion);
  std::fflush(stdout);
  app.set_tray_visible(false);
  if (auto welcome = app.get_window("welcome")) {
    welcome->set_title("Tarova Didi");
    welcome->set_focus();
  }
}

void on_window_event(platform::App& app, const std::string& label,
                     const platform::WindowEvent& event) {
  if (event.kind != platform::WindowEventKind::CloseRequested) return;
  if (label == "welcome") {
    app.exit_now(0);
    return;
  }
  if (label == "popup") return;
  // Configured windows keep their pages: closing one hides it.
  *event.prevent_close = true;
  if (auto window = app.get_window(label)) window->hide();
}

void on_run_event(platform::App&, platform::RunEvent&) {}

}  // namespace app
