/*
 * Brings a running program forward when it is launched again, and routes deep links to the main
 * window. A second launch first records its link in the process-wide store and emits the deep-link
 * event, then shows a window. The listener on_deep_link_url turns such a payload into a path for
 * the main window, while pages can ask the service for the stored links.
 */
#include "main/windows/deep_links.hpp"

#include <iterator>
#include <nlohmann/json.hpp>

#include "context.hpp"
#include "window_labels.hpp"

namespace app {

namespace {
using json = nlohmann::json;

void show_with_focus(platform::App& app, const std::string& label,
                     const std::string& startup_id = {}) {
  auto window = app.get_window(label);
  if (!window) return;
  // Set before the window is shown and focused, so that both happen under this launch's id.
  // navigate_main passes none, which sets an empty id.
  window->set_startup_id(startup_id);
  if (label == labels::kMain) window->set_skip_taskbar(false);
  window->show();
  window->unminimize();
  window->set_focus();
}
}  // namespace

platform::DeepLinkStore& deep_link_store() {
  static platform::DeepLinkStore store;
  return store;
}

const std::vector<std::string>& deep_link_schemes() {
  static const std::vector<std::string> schemes(std::begin(config::kDeepLinkSchemes),
                                                std::end(config::kDeepLinkSchemes));
  return schemes;
}

void handle_second_launch(platform::App& app, const platform::SecondLaunch& launch) {
  // Recording comes before the event, so a page that asks for the current link on hearing it finds
  // the new one. Without a link only the window is shown.
  if (auto payload = deep_link_store().record_from_args(launch.arguments(), deep_link_schemes()))
    app.emit(platform::kDeepLinkEvent, *payload);
  on_second_instance(app, launch.args, launch.cwd, launch.startup_id);
}

void on_second_instance(platform::App& app, const std::vector<std::string>&, const std::string&,
                        const std::string& startup_id) {
  auto welcome = app.get_window(labels::kWelcome);
  // A welcome window that exists but is hidden does not count; the launch then goes to main.
  if (welcome && welcome->is_visible()) {
    show_with_focus(app, labels::kWelcome, startup_id);
    return;
  }
  show_with_focus(app, labels::kMain, startup_id);
}

void navigate_main(platform::App& app, const std::string& path) {
  if (!app.get_window(labels::kMain)) return;
  app.emit_to(labels::kMain, "onNavigateUrl", json(path).dump());
  show_with_focus(app, labels::kMain);
}

void on_deep_link_url(platform::App& app, const std::string& payload_json) {
  auto links = platform::parse_deep_link_payload(payload_json);
  if (!links || links->empty()) return;
  if (auto path = platform::deep_link_navigation_path(*links)) navigate_main(app, *path);
}

platform::ServiceHandler make_deep_link_service() {
  return [](platform::App&, const platform::InvocationPtr& invocation) {
    if (invocation->command() != "plugin:deep-link|get_current") {
      invocation->reject(json("command " + invocation->command() + " not allowed").dump());
      return;
    }
    auto links = deep_link_store().current();
    // No stored links answers null rather than an empty array, so a caller can tell the two apart.
    if (!links) {
      invocation->resolve("null");
      return;
    }
    json list = json::array();
    for (const auto& link : *links) list.push_back(link.href());
    invocation->resolve(list.dump());
  };
}

}  // namespace app
