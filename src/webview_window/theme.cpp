#include "webview_window/theme.hpp"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "sentry_util/sentry_util.hpp"
#include "utils/program_files.hpp"

namespace app {

std::optional<platform::Theme> get_current_theme(platform::App& app) {
  std::optional<platform::Theme> theme;
  app.run_on_main_sync([&] {
    // Every window shows the desktop's preference, so any window's answer is that answer.
    if (!app.window_labels().empty()) theme = app.system_theme();
  });
  return theme;
}

std::string resolve_theme_name(const std::string& theme, platform::Theme current) {
  if (theme != "system") return theme;
  return current == platform::Theme::Dark ? "dark" : "light";
}

std::string theme_script_args(const std::string& name) {
  return nlohmann::json{{"theme", name}}.dump();
}

void report_theme_failure() {
  sentry_util::report_error_message("get_current_theme error");
}

void update_theme(platform::App& app, const std::string& theme) {
  auto current = get_current_theme(app);
  if (!current) {
    report_theme_failure();
    return;
  }
  const std::string name = resolve_theme_name(theme, *current);
  const std::string args = theme_script_args(name);
  const bool dark = name == "dark";
  app.run_on_main_sync([&] {
    for (const auto& label : app.window_labels()) {
      auto window = app.get_window(label);
      if (!window) continue;
      window->run_script(utils::program_script("theme.js"), args);
      window->set_dark_title_bar(dark);
      // What a frame repaint is on other desktops: the title bar follows the new variant.
      window->redraw();
    }
  });
}

}  // namespace app
