#pragma once
// An in-memory App for unit tests of the program's logic: windows are records, events are logged.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/app.hpp"

namespace testing_support {

struct FakeWindowState {
  bool visible = false;
  bool minimized = false;
  bool focused = false;
  bool fullscreen = false;
  bool skip_taskbar = false;
  bool always_on_top = false;
  std::string title;
  std::string url;
  platform::Position position;
  platform::Size size{800, 600};
  double scale = 1.0;
  std::optional<bool> dark_title_bar;
  std::string startup_id;
  std::vector<std::string> scripts;  // arguments of run_script
  std::vector<std::string> editing;
  int redraws = 0;
};

struct SentChannelMessage {
  std::string label;
  std::uint64_t channel = 0;
  std::string payload;
  std::uint64_t document = 0;
};

struct SentEvent {
  std::string target;  // "" for everyone
  std::string event;
  std::string payload;
};

class FakeApp;

class FakeWindow final : public platform::Window {
 public:
  FakeWindow(FakeApp& app, std::string label) : app_(app), label_(std::move(label)) {}
  const std::string& label() const override { return label_; }
  void show() override { state().visible = true; }
  void hide() override {
    state().visible = false;
    state().focused = false;
  }
  void set_focus() override;
  void set_startup_id(const std::string& id) override { state().startup_id = id; }
  void unminimize() override { state().minimized = false; }
  void minimize() override { state().minimized = true; }
  void close() override;
  void destroy() override;
  bool is_visible() const override { return state().visible; }
  bool is_minimized() const override { return state().minimized; }
  bool is_fullscreen() const override { return state().fullscreen; }
  void set_fullscreen(bool on) override { state().fullscreen = on; }
  void set_title(const std::string& t) override { state().title = t; }
  std::string title() const override { return state().title; }
  void set_always_on_top(bool on) override { state().always_on_top = on; }
  void set_skip_taskbar(bool skip) override { state().skip_taskbar = skip; }
  platform::Position outer_position() const override { return state().position; }
  platform::Size outer_size() const override { return state().size; }
  double scale_factor() const override { return state().scale; }
  void set_position(platform::Position p) override { state().position = p; }
  void set_size(platform::Size s) override { state().size = s; }
  void center() override {}
  std::optional<platform::Monitor> current_monitor() const override {
    return platform::Monitor{"FAKE0", 0, 0, 1920, 1080, 1.0};
  }
  std::string url() const override { return state().url; }
  void navigate(const std::string& u) override { state().url = u; }
  void set_dark_title_bar(bool dark) override { state().dark_title_bar = dark; }
  void focus_page() override {}
  void redraw() override { ++state().redraws; }
  void editing_command(std::string_view c) override { state().editing.emplace_back(c); }
  void run_script(std::string_view, const std::string& args) override {
    state().scripts.push_back(args);
  }
  bool can_go_back() const override { return false; }
  bool can_go_forward() const override { return false; }
  void go_back() override {}
  void go_forward() override {}

 private:
  FakeWindowState& state() const;
  FakeApp& app_;
  std::string label_;
};

class FakeApp final : public platform::App {
 public:
  std::map<std::string, FakeWindowState> windows;
  std::vector<SentEvent> sent;
  std::vector<std::string> close_requests;
  // Exit requests (request_exit), which the run-event handler may hold back, and loop ends that
  // ask nobody (exit_now), by code.
  std::vector<int> exit_requests;
  std::vector<int> exits;
  bool tray = true;
  std::optional<platform::Theme> theme;

  FakeWindowState& add_window(const std::string& label, bool visible = false) {
    auto& w = windows[label];
    w.visible = visible;
    return w;
  }
  std::vector<SentEvent> sent_named(const std::string& event) const {
    std::vector<SentEvent> out;
    for (const auto& e : sent)
      if (e.event == event) out.push_back(e);
    return out;
  }

  std::shared_ptr<platform::Window> get_window(std::string_view label) override {
    if (!windows.count(std::string(label))) return nullptr;
    return std::make_shared<FakeWindow>(*this, std::string(label));
  }
  std::vector<std::string> window_labels() const override {
    std::vector<std::string> labels;
    for (const auto& [label, w] : windows) labels.push_back(label);
    return labels;
  }
  bool create_window(const platform::WindowOptions& o) override {
    if (windows.count(o.label)) return false;
    auto& w = windows[o.label];
    w.visible = o.visible;
    w.url = o.url;
    w.title = o.title;
    created.push_back(o);
    return true;
  }
  std::vector<platform::WindowOptions> created;
  void on_page_load(std::string_view,
                    std::function<void(platform::PageLoadEvent, const std::string&)>) override {}
  void on_navigation(std::string_view, std::function<void(const std::string&)>) override {}
  void emit(std::string_view event, const std::string& payload) override {
    sent.push_back({"", std::string(event), payload});
    for (auto& l : listeners)
      if (l.event == event) l.handler(payload);
  }
  void emit_to(std::string_view label, std::string_view event,
               const std::string& payload) override {
    sent.push_back({std::string(label), std::string(event), payload});
  }
  platform::ListenerId listen(std::string_view event, platform::EventHandler handler) override {
    listeners.push_back({++next_id, std::string(event), std::move(handler)});
    return next_id;
  }
  void unlisten(platform::ListenerId id) override {
    std::erase_if(listeners, [id](const Listener& l) { return l.id == id; });
  }
  void register_service(std::string_view name, platform::ServiceHandler) override {
    services.emplace_back(name);
  }
  std::vector<std::string> service_names() const override { return services; }
  void send_channel(const platform::Caller& page, std::uint64_t channel,
                    const std::string& payload) override {
    std::lock_guard lock(channel_mutex);
    channel_messages.push_back({page.label, channel, payload, page.document});
  }
  // Guarded by channel_mutex: send_channel may be called from worker threads.
  std::mutex channel_mutex;
  std::vector<SentChannelMessage> channel_messages;
  void set_tray_visible(bool v) override { tray = v; }
  bool tray_visible() const override { return tray; }
  std::vector<platform::Monitor> monitors() const override {
    return {platform::Monitor{"FAKE0", 0, 0, 1920, 1080, 1.0}};
  }
  std::optional<platform::Monitor> primary_monitor() const override { return monitors()[0]; }
  std::optional<platform::Theme> system_theme() const override { return theme; }
  void run_on_main(std::function<void()> work) override { work(); }
  // Save dialogs stay open until the test answers them through `save_answers`.
  void show_save_dialog(const platform::SaveDialogRequest& request,
                        platform::SaveDialogHandler answer) override {
    save_requests.push_back(request);
    save_answers.push_back(std::move(answer));
  }
  std::vector<platform::SaveDialogRequest> save_requests;
  std::vector<platform::SaveDialogHandler> save_answers;
  void request_exit(int code) override { exit_requests.push_back(code); }
  void exit_now(int code) override { exits.push_back(code); }

 private:
  struct Listener {
    platform::ListenerId id;
    std::string event;
    platform::EventHandler handler;
  };
  std::vector<Listener> listeners;
  std::vector<std::string> services;
  platform::ListenerId next_id = 0;
  friend class FakeWindow;
};

inline FakeWindowState& FakeWindow::state() const {
  return app_.windows.at(label_);
}
inline void FakeWindow::set_focus() {
  for (auto& [label, w] : app_.windows) w.focused = false;
  state().focused = true;
}
inline void FakeWindow::close() {
  app_.close_requests.push_back(label_);
}
inline void FakeWindow::destroy() {
  app_.windows.erase(label_);
}

}  // namespace testing_support
