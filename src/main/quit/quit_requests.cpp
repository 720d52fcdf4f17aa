/*
 * Starts quits and carries out the exit window's answers. Exit requests are posted to the main
 * loop, where the quit policy decides from the source and the intercept flag kept in QuitState, so
 * both are set before posting.
 */
#include "main/quit/quit_requests.hpp"

#include "webview_window/webview_window.hpp"
#include "window_labels.hpp"

namespace app {

namespace {

constexpr int kExitCode = 0;

void post_exit_request(platform::App& app) {
  app.run_on_main([&app] { app.request_exit(kExitCode); });
}

// Waits for the main loop, so the windows are destroyed before the exit request is posted.
void destroy_capture_windows(platform::App& app) {
  app.run_on_main_sync([&app] {
    for (const auto& label : app.window_labels())
      if (label.starts_with(labels::kCapturePrefix))
        if (auto window = app.get_window(label)) window->destroy();
  });
}

}  // namespace

void request_quit(platform::App& app, QuitSource source, QuitState& state) {
  if (source == QuitSource::Menu) destroy_capture_windows(app);
  // Only Window needs recording: handle_exit_request puts the source back to Menu after each
  // decision made by "quitType".
  if (source == QuitSource::Window) state.set_quit_source(QuitSource::Window);
  post_exit_request(app);
}

void terminate(platform::App& app, QuitState& state) {
  state.clear_intercept_exit();
  post_exit_request(app);
}

void background(platform::App& app) {
  hide_window(app, labels::kExit);
  leave_for_tray(app);
}

void leave_for_tray(platform::App& app) {
  bool minimize = false;
  // Without a window manager there is neither a taskbar to lead back nor a way to minimise.
  app.run_on_main_sync(
      [&app, &minimize] { minimize = !app.tray_can_show() && app.windows_can_minimize(); });
  // With no tray icon to click, a hidden main window would be hard to reach again, so it is
  // minimised instead.
  if (minimize) return minimize_window(app, labels::kMain);
  for (std::string_view label : {labels::kMain, labels::kOriginal, labels::kTranslate})
    hide_window(app, label);
}

}  // namespace app
