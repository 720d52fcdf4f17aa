#include "main/windows/mini_window.hpp"

#include <system_error>
#include <thread>

#include "build_settings.hpp"
#include "main/endpoints.hpp"
#include "main/windows/main_window.hpp"
#include "platform/threads.hpp"
#include "platform/url.hpp"
#include "utils/locale.hpp"
#include "window_labels.hpp"

namespace app {

namespace {
constexpr std::string_view kMiniPage = "/mini?sl=auto&tl=auto&text=";
}  // namespace

std::string mini_start_url(std::string_view web_origin) {
  const std::string inner = std::string(web_origin) + std::string(kMiniPage);
  return std::string(web_origin) +
         "/login?url=" + platform::percent_encode(inner, platform::EncodeSet::Unreserved);
}

platform::WindowOptions mini_window_options(std::string start_url, std::string user_agent) {
  platform::WindowOptions o;
  o.label = std::string(labels::kMini);
  o.url = std::move(start_url);
  o.title = "Tarova Didi";
  // No size of its own: the framework's default, brought within the bounds (400 x 645).
  o.min_size = platform::Size{400, 645};
  o.max_size = platform::Size{400, 890};
  o.resizable = true;
  o.minimizable = false;
  o.maximizable = false;
  o.center = true;
  o.visible = false;
  o.always_on_top = true;
  o.skip_taskbar = true;
  o.user_agent = std::move(user_agent);
  return o;
}

void create_mini_window(platform::App& app, std::string ua) {
  auto options =
      mini_window_options(mini_start_url(web_server_url()),
                          service_user_agent(clean_user_agent(ua), build_settings::kVersion));
  // Out of reach, it says so as main does, with a way to try again.
  options.load_failure = load_failure_notice(utils::load_i18n_table(app));
  // A window "mini" made meanwhile (two logins close together) keeps its place.
  app.run_on_main_sync([&] { app.create_window(options); });
}

void spawn_mini_window(platform::App& app) {
  if (app.get_window(labels::kMini)) return;
  std::string ua = stored_user_agent();
  try {
    platform::start_thread([&app, ua] { create_mini_window(app, ua); }).detach();
  } catch (const std::system_error&) {
    create_mini_window(app, std::move(ua));  // no thread to spare: build here instead
  }
}

}  // namespace app
