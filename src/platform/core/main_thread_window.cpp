/*
 * Forwards window calls from other threads to the main loop. Each Window method except label()
 * goes through act or ask, which hand a closure to the App, wait for it, look the window up by its
 * label there and pass the call on. The object keeps the label and not the window, so it may
 * outlive the window and reaches whichever one bears that label at the time. With no such window,
 * act does nothing and ask returns the fallback given by the method.
 */
#include "platform/core/main_thread_window.hpp"

#include <utility>

namespace platform {
namespace {

class MainThreadWindow final : public Window {
 public:
  MainThreadWindow(App& app, std::string label) : app_(app), label_(std::move(label)) {}

  // Answered on the calling thread: label_ does not change after construction, so this needs no
  // main loop and still works once the window is gone.
  const std::string& label() const override { return label_; }
  void show() override {
    act([](Window& w) { w.show(); });
  }
  void hide() override {
    act([](Window& w) { w.hide(); });
  }
  void set_focus() override {
    act([](Window& w) { w.set_focus(); });
  }
  void keep_above_until_hidden() override {
    act([](Window& w) { w.keep_above_until_hidden(); });
  }
  void set_startup_id(const std::string& id) override {
    act([&](Window& w) { w.set_startup_id(id); });
  }
  void unminimize() override {
    act([](Window& w) { w.unminimize(); });
  }
  void minimize() override {
    act([](Window& w) { w.minimize(); });
  }
  void close() override {
    act([](Window& w) { w.close(); });
  }
  void destroy() override {
    act([](Window& w) { w.destroy(); });
  }
  bool is_visible() const override {
    // false can mean a hidden window or a missing one; callers cannot tell them apart here.
    return ask(false, [](Window& w) { return w.is_visible(); });
  }
  bool is_minimized() const override {
    return ask(false, [](Window& w) { return w.is_minimized(); });
  }
  bool is_fullscreen() const override {
    return ask(false, [](Window& w) { return w.is_fullscreen(); });
  }
  void set_fullscreen(bool on) override {
    act([=](Window& w) { w.set_fullscreen(on); });
  }
  void set_title(const std::string& title) override {
    act([&](Window& w) { w.set_title(title); });
  }
  std::string title() const override {
    return ask(std::string(), [](Window& w) { return w.title(); });
  }
  void set_always_on_top(bool on) override {
    act([=](Window& w) { w.set_always_on_top(on); });
  }
  void set_skip_taskbar(bool skip) override {
    act([=](Window& w) { w.set_skip_taskbar(skip); });
  }
  Position outer_position() const override {
    return ask(Position{}, [](Window& w) { return w.outer_position(); });
  }
  Size outer_size() const override {
    return ask(Size{}, [](Window& w) { return w.outer_size(); });
  }
  double scale_factor() const override {
    // The fallback is 1.0 and not 0, so a caller can still divide by it.
    return ask(1.0, [](Window& w) { return w.scale_factor(); });
  }
  void set_position(Position logical) override {
    act([=](Window& w) { w.set_position(logical); });
  }
  void set_size(Size logical) override {
    act([=](Window& w) { w.set_size(logical); });
  }
  void center() override {
    act([](Window& w) { w.center(); });
  }
  std::optional<Monitor> current_monitor() const override {
    return ask(std::optional<Monitor>(), [](Window& w) { return w.current_monitor(); });
  }
  std::string url() const override {
    return ask(std::string(), [](Window& w) { return w.url(); });
  }
  void navigate(const std::string& url) override {
    act([&](Window& w) { w.navigate(url); });
  }
  void set_dark_title_bar(bool dark) override {
    act([=](Window& w) { w.set_dark_title_bar(dark); });
  }
  void focus_page() override {
    act([](Window& w) { w.focus_page(); });
  }
  void redraw() override {
    act([](Window& w) { w.redraw(); });
  }
  void editing_command(std::string_view command) override {
    act([&](Window& w) { w.editing_command(command); });
  }
  void run_script(std::string_view script, const std::string& arguments_json) override {
    act([&](Window& w) { w.run_script(script, arguments_json); });
  }
  bool can_go_back() const override {
    return ask(false, [](Window& w) { return w.can_go_back(); });
  }
  bool can_go_forward() const override {
    return ask(false, [](Window& w) { return w.can_go_forward(); });
  }
  void go_back() override {
    act([](Window& w) { w.go_back(); });
  }
  void go_forward() override {
    act([](Window& w) { w.go_forward(); });
  }
  void set_menu(const Menu& menu) override {
    act([&](Window& w) { w.set_menu(menu); });
  }
  std::optional<Menu> menu() const override {
    return ask(std::optional<Menu>(), [](Window& w) { return w.menu(); });
  }
  bool set_menu_item_enabled(std::string_view id, bool enabled) override {
    // Goes through ask although it changes something, because the caller needs the result; false
    // also covers a missing window.
    return ask(false, [&](Window& w) { return w.set_menu_item_enabled(id, enabled); });
  }
  void hide_menu() override {
    act([](Window& w) { w.hide_menu(); });
  }

 private:
  // The calls wait for the main thread, so references to the caller's arguments stay valid.
  template <class F>
  void act(F&& work) const {
    // The lookup belongs inside the closure: a window that closed while the call waited for its
    // turn is then found missing, not used after its end.
    app_.run_on_main_sync([&] {
      if (auto window = app_.get_window(label_)) work(*window);
    });
  }
  template <class T, class F>
  T ask(T absent, F&& query) const {
    // Starts as the fallback and is overwritten only if the closure runs and finds the window.
    // Capturing it by reference relies on run_on_main_sync not returning before the closure is
    // done with it.
    T answer = std::move(absent);
    app_.run_on_main_sync([&] {
      if (auto window = app_.get_window(label_)) answer = query(*window);
    });
    return answer;
  }

  // Kept by reference, so the App must outlive each handle made for it.
  App& app_;
  std::string label_;
};

}  // namespace

std::shared_ptr<Window> main_thread_window(App& app, std::string label) {
  return std::make_shared<MainThreadWindow>(app, std::move(label));
}

}  // namespace platform
