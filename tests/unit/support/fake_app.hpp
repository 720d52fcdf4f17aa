#pragma once
// The one in-memory App of the unit tests: windows are records, events and requests are logged.
// Work handed to the main loop runs at once by default; with MainLoop::Pumped the test's own
// thread plays the main thread instead, and that work waits in a queue until the test pumps it,
// so a test decides exactly when the "main loop" runs.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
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
  bool menu_hidden = false;
  std::string title;
  std::optional<std::size_t> fullscreen_monitor;
  int center_calls = 0;
  int redraws = 0;
  std::string url;
  platform::Position position;
  platform::Size size{800, 600};
  double scale = 1.0;
  std::optional<bool> dark_title_bar;
  std::string startup_id;
  std::vector<std::pair<std::string, std::string>> scripts;  // script text, arguments
  std::vector<std::string> editing;
  std::optional<platform::Menu> menu;
  std::shared_ptr<const platform::ScreenPicture> backdrop;
  int keyboard_takes = 0;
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
  bool operator==(const SentEvent&) const = default;
};

// Immediate: run_on_main runs the work on the caller's thread, and every thread counts as the
// main one. Pumped: the constructing thread is the main one, and work waits for the test's pump.
enum class MainLoop { Immediate, Pumped };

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
  void set_fullscreen_on_monitor(std::size_t index) override { state().fullscreen_monitor = index; }
  void set_always_on_top(bool on) override { state().always_on_top = on; }
  void set_skip_taskbar(bool skip) override { state().skip_taskbar = skip; }
  platform::Position outer_position() const override { return state().position; }
  platform::Size outer_size() const override { return state().size; }
  double scale_factor() const override { return state().scale; }
  void set_position(platform::Position p) override { state().position = p; }
  void set_size(platform::Size s) override { state().size = s; }
  void center() override { ++state().center_calls; }
  std::optional<platform::Monitor> current_monitor() const override;
  std::string url() const override { return state().url; }
  void navigate(const std::string& u) override { state().url = u; }
  void set_dark_title_bar(bool dark) override { state().dark_title_bar = dark; }
  void focus_page() override {}
  void redraw() override { ++state().redraws; }
  void editing_command(std::string_view c) override { state().editing.emplace_back(c); }
  void run_script(std::string_view script, const std::string& args) override {
    state().scripts.emplace_back(std::string(script), args);
  }
  bool can_go_back() const override { return false; }
  bool can_go_forward() const override { return false; }
  void go_back() override {}
  void go_forward() override {}
  void set_menu(const platform::Menu& menu) override { state().menu = menu; }
  std::optional<platform::Menu> menu() const override { return state().menu; }
  bool set_menu_item_enabled(std::string_view id, bool enabled) override {
    auto& menu = state().menu;
    if (!menu) return false;
    for (auto& item : menu->items)
      if (item.kind == platform::MenuItemKind::Item && item.id == id) {
        item.enabled = enabled;
        return true;
      }
    return false;
  }
  void hide_menu() override { state().menu_hidden = true; }
  void set_backdrop(std::shared_ptr<const platform::ScreenPicture> picture) override {
    state().backdrop = std::move(picture);
  }
  void take_keyboard() override {
    state().focused = true;
    ++state().keyboard_takes;
  }

 private:
  FakeWindowState& state() const;
  FakeApp& app_;
  std::string label_;
};

class FakeApp final : public platform::App {
 public:
  explicit FakeApp(MainLoop loop = MainLoop::Immediate) : loop_(loop) {}

  std::map<std::string, FakeWindowState> windows;
  // Every create_window, also the ones refused because the label is taken.
  std::vector<platform::WindowOptions> created;
  std::vector<SentEvent> sent;
  // A payload longer than this is refused as the bus refuses one over its bound, and not sent.
  std::size_t max_event_payload = SIZE_MAX;
  std::vector<std::string> close_requests;
  // Exit requests (request_exit), which the run-event handler may hold back, and loop ends that
  // ask nobody (exit_now), by code, in call order.
  std::vector<int> exit_requests;
  std::vector<int> exits;
  // Plays the loop's part in an exit request when set: called by request_exit, after recording.
  std::function<void(int code)> on_exit_request;
  std::optional<platform::Theme> theme = platform::Theme::Light;
  // The first is the primary monitor, and the one every window is on.
  std::vector<platform::Monitor> monitor_list;
  platform::ScreenGrab* grab = nullptr;
  bool tray = true;
  // What the desktop offers: a place that shows the tray icon, a window manager that minimises.
  bool tray_host = true;
  bool window_manager = true;
  std::optional<platform::Menu> tray_menu;
  // Steps that another thread handed to the main loop and waited for (counted on the main thread).
  int waited_steps = 0;
  std::map<std::string, std::function<void(platform::PageLoadEvent, const std::string&)>> page_load;
  std::map<std::string, std::function<void(const std::string&)>> navigation;
  // Save dialogs stay open until the test answers them through `save_answers`.
  std::vector<platform::SaveDialogRequest> save_requests;
  std::vector<platform::SaveDialogHandler> save_answers;
  // Guarded by channel_mutex: send_channel may be called from worker threads.
  std::mutex channel_mutex;
  std::vector<SentChannelMessage> channel_messages;

  FakeWindowState& add_window(const std::string& label, bool visible = false) {
    auto& w = windows[label];
    w.visible = visible;
    return w;
  }
  bool has(const std::string& label) const { return windows.count(label) != 0; }
  std::vector<SentEvent> sent_named(const std::string& event) const {
    std::vector<SentEvent> out;
    for (const auto& e : sent)
      if (e.event == event) out.push_back(e);
    return out;
  }

  // Runs the queued work, and whatever that work queues, on the calling (main) thread.
  void pump() {
    for (;;) {
      std::function<void()> work;
      {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return;
        work = std::move(queue_.front());
        queue_.pop_front();
      }
      work();
    }
  }
  // Runs the first queued work alone (and leaves what it queues); false when nothing waits.
  bool pump_one() {
    std::function<void()> work;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return false;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    work();
    return true;
  }
  // Runs the work queued now newest first, as a main loop may meet threads that raced to it
  // (then whatever that work queues, in order).
  void pump_newest_first() {
    std::deque<std::function<void()>> taken;
    {
      std::lock_guard lock(mutex_);
      taken.swap(queue_);
    }
    for (auto it = taken.rbegin(); it != taken.rend(); ++it) (*it)();
    pump();
  }
  // Runs the work queued last alone: the main loop reached by other threads in the opposite
  // order of their asking. False when nothing waits.
  bool pump_newest() {
    std::function<void()> work;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return false;
      work = std::move(queue_.back());
      queue_.pop_back();
    }
    work();
    return true;
  }
  // How much work waits in the queue.
  std::size_t queued() {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }
  // Waits (without pumping) until `count` pieces of work wait in the queue; false after a while.
  bool wait_until_queued(std::size_t count) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::seconds(20),
                             [&] { return queue_.size() >= count; });
  }
  // Pumps until `done` holds; other threads' work arrives in the queue meanwhile. `done` may also
  // read what other threads change without queueing anything (a thread that has returned, a
  // build that has ended), so it is looked at again every few milliseconds. Gives up after a
  // generous while so that a fault fails the test instead of hanging it.
  bool pump_until(const std::function<bool()>& done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      std::uint64_t seen;
      {
        std::lock_guard lock(mutex_);
        seen = changes_;
      }
      pump();
      if (done()) return true;
      if (std::chrono::steady_clock::now() >= give_up) return false;
      std::unique_lock lock(mutex_);
      arrived_.wait_for(lock, std::chrono::milliseconds(5), [&] { return changes_ != seen; });
    }
  }
  // Calls `work` on a thread of its own, as a caller off the main thread does, and pumps until it
  // has returned; false (the thread left to end by itself) when it does not return in a while.
  bool pump_while_calling(std::function<void()> work) {
    auto returned = std::make_shared<std::atomic<bool>>(false);
    std::thread caller([work = std::move(work), returned] {
      work();
      returned->store(true);
    });
    if (!pump_until([&] { return returned->load(); })) {
      caller.detach();
      return false;
    }
    caller.join();
    return true;
  }
  // Whether a window, the window list or the theme was read or changed off the main thread.
  bool touched_off_main() const { return touched_off_main_.load(); }
  void note_thread() const {
    if (!is_main_thread()) touched_off_main_.store(true);
  }
  // No other thread is inside run_on_main_sync: none will touch this object again.
  bool no_waiters() {
    std::lock_guard lock(mutex_);
    return waiting_ == 0;
  }

  std::shared_ptr<platform::Window> get_window(std::string_view label) override {
    if (!has(std::string(label))) return nullptr;
    return std::make_shared<FakeWindow>(*this, std::string(label));
  }
  std::vector<std::string> window_labels() const override {
    note_thread();
    std::vector<std::string> labels;
    for (const auto& [label, w] : windows) labels.push_back(label);
    return labels;
  }
  bool create_window(const platform::WindowOptions& options) override {
    created.push_back(options);
    if (has(options.label)) return false;
    auto& w = add_window(options.label, options.visible);
    w.url = options.url;
    w.title = options.title;
    w.menu = options.menu;
    return true;
  }
  void on_page_load(std::string_view label,
                    std::function<void(platform::PageLoadEvent, const std::string&)> h) override {
    page_load[std::string(label)] = std::move(h);
  }
  void on_navigation(std::string_view label, std::function<void(const std::string&)> h) override {
    navigation[std::string(label)] = std::move(h);
  }
  platform::EmitResult emit(std::string_view event, const std::string& payload) override {
    if (payload.size() > max_event_payload) return platform::EmitResult::TooLarge;
    sent.push_back({"", std::string(event), payload});
    for (auto& l : listeners_)
      if (l.event == event) l.handler(payload);
    return platform::EmitResult::Sent;
  }
  platform::EmitResult emit_to(std::string_view label, std::string_view event,
                               const std::string& payload) override {
    if (payload.size() > max_event_payload) return platform::EmitResult::TooLarge;
    sent.push_back({std::string(label), std::string(event), payload});
    return platform::EmitResult::Sent;
  }
  // The page takes each payload at once, unless the test holds the deliveries: then what waits
  // for them runs at take_deliveries().
  void emit_to_then(std::string_view label, std::string_view event, const std::string& payload,
                    std::chrono::milliseconds, std::function<void()> then) override {
    emit_to(label, event, payload);
    if (hold_deliveries)
      held_deliveries.push_back(std::move(then));
    else
      then();
  }
  void take_deliveries() {
    auto held = std::move(held_deliveries);
    held_deliveries.clear();
    for (auto& then : held) then();
  }
  bool hold_deliveries = false;
  std::vector<std::function<void()>> held_deliveries;
  platform::ListenerId listen(std::string_view event, platform::EventHandler handler) override {
    listeners_.push_back({++next_id_, std::string(event), std::move(handler)});
    return next_id_;
  }
  void unlisten(platform::ListenerId id) override {
    std::erase_if(listeners_, [id](const Listener& l) { return l.id == id; });
  }
  void register_service(std::string_view name, platform::ServiceHandler) override {
    services_.emplace_back(name);
  }
  std::vector<std::string> service_names() const override { return services_; }
  void send_channel(const platform::Caller& page, std::uint64_t channel,
                    const std::string& payload) override {
    std::lock_guard lock(channel_mutex);
    channel_messages.push_back({page.label, channel, payload, page.document});
  }
  void set_tray_visible(bool visible) override { tray = visible; }
  bool tray_visible() const override { return tray; }
  bool tray_can_show() const override { return tray_host; }
  bool windows_can_minimize() const override { return window_manager; }
  void set_tray_menu(const platform::Menu& menu) override { tray_menu = menu; }
  std::vector<platform::Monitor> monitors() const override { return monitor_list; }
  platform::ScreenGrab* screen_grab() override { return grab; }
  std::optional<platform::Monitor> primary_monitor() const override {
    if (monitor_list.empty()) return std::nullopt;
    return monitor_list.front();
  }
  std::optional<platform::Theme> system_theme() const override {
    note_thread();
    return theme;
  }
  void show_save_dialog(const platform::SaveDialogRequest& request,
                        platform::SaveDialogHandler answer) override {
    save_requests.push_back(request);
    save_answers.push_back(std::move(answer));
  }
  bool is_main_thread() const override {
    return loop_ == MainLoop::Immediate || std::this_thread::get_id() == main_;
  }
  void run_on_main(std::function<void()> work) override {
    if (loop_ == MainLoop::Immediate) {
      work();
      return;
    }
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
    ++changes_;
    arrived_.notify_all();
  }
  bool run_on_main_sync(std::function<void()> work) override {
    if (is_main_thread()) {
      work();
      return true;
    }
    auto done = std::make_shared<bool>(false);
    auto finished = std::make_shared<std::condition_variable>();
    {
      std::lock_guard lock(mutex_);
      ++waiting_;
    }
    run_on_main([this, work = std::move(work), done, finished] {
      work();
      ++waited_steps;
      std::lock_guard lock(mutex_);
      *done = true;
      finished->notify_all();
    });
    std::unique_lock lock(mutex_);
    finished->wait(lock, [&] { return *done; });
    --waiting_;  // the last touch of this object by the waiting thread
    ++changes_;
    arrived_.notify_all();
    return true;
  }
  void request_exit(int code) override {
    exit_requests.push_back(code);
    if (on_exit_request) on_exit_request(code);
  }
  void exit_now(int code) override { exits.push_back(code); }

 private:
  struct Listener {
    platform::ListenerId id;
    std::string event;
    platform::EventHandler handler;
  };
  const MainLoop loop_;
  std::vector<Listener> listeners_;
  std::vector<std::string> services_;
  platform::ListenerId next_id_ = 0;
  std::thread::id main_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::function<void()>> queue_;
  int waiting_ = 0;
  std::uint64_t changes_ = 0;  // queued work and waiters leaving, for pump_until
  mutable std::atomic<bool> touched_off_main_{false};
  friend class FakeWindow;
};

inline FakeWindowState& FakeWindow::state() const {
  app_.note_thread();
  return app_.windows.at(label_);
}
inline void FakeWindow::set_focus() {
  for (auto& [label, w] : app_.windows) w.focused = false;
  state().focused = true;
}
inline std::optional<platform::Monitor> FakeWindow::current_monitor() const {
  return app_.primary_monitor();
}
inline void FakeWindow::close() {
  app_.close_requests.push_back(label_);
}
inline void FakeWindow::destroy() {
  app_.windows.erase(label_);
}

// The language tables where the program finds them: "_up_/src/langs" beside the running binary.
inline void install_language_tables() {
  namespace fs = std::filesystem;
  const fs::path target = fs::read_symlink("/proc/self/exe").parent_path() / "_up_/src/langs";
  if (fs::exists(target / "en.json")) return;
  fs::create_directories(target);
  for (const auto& file : fs::directory_iterator(fs::path(TAROVA_SOURCE_DIR) / "pages/src/langs"))
    fs::copy_file(file.path(), target / file.path().filename(), fs::copy_options::skip_existing);
}

}  // namespace testing_support
