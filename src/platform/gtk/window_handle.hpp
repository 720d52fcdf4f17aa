/*
 * Apart from label() and destroy(), which use the stored label directly, a call turns the label
 * into a WindowRec through rec() and then drives the GTK window, its web view or an x11 helper.
 * When the lookup gives null, setters do nothing and getters return an empty or default value.
 * What must last between calls (the remembered minimised state, the dark choice, the menu) lives
 * in the record, so two handles with one label see the same state. Positions and sizes are set in
 * logical pixels but read back in physical ones.
 */
#pragma once
// The framework's Window for one window of the backend, looked up by label at every call.
#include "gtk/backdrop.hpp"
#include "gtk/backend.hpp"
#include "gtk/keyboard_hold.hpp"
#include "x11/window_sync.hpp"
#include "x11/x11_window.hpp"

namespace platform::gtk {

// A window looked up by label; every call looks the label up again, so a destroyed window is a
// no-op.
class GtkWindowHandle final : public Window {
 public:
  GtkWindowHandle(GtkApp& app, std::string label) : app_(app), label_(std::move(label)) {}
  const std::string& label() const override { return label_; }
  void show() override {
    if (auto* r = rec()) {
      // X11 forgets a withdrawn window's iconic state; ask for it again before mapping.
      if (r->hidden_iconified && !gtk_widget_get_visible(GTK_WIDGET(r->gtk)))
        gtk_window_iconify(r->gtk);
      // Used up by this show; otherwise a later show of the same window would minimise it again.
      r->hidden_iconified = false;
      r->hidden_with_owner = false;
      // The contents were shown when the window was built; a hidden menu bar stays hidden.
      gtk_widget_show(GTK_WIDGET(r->gtk));
      apply_theme_variant(r);
    }
  }
  void hide() override {
    if (auto* r = rec()) {
      // The state has to be read before the widget is hidden, and only while it is visible. After
      // minimise, hide, hide, the first hide stores true and the second leaves it alone, so show()
      // still brings the window back minimised.
      if (gtk_widget_get_visible(GTK_WIDGET(r->gtk)))
        r->hidden_iconified = state_has(GDK_WINDOW_STATE_ICONIFIED);
      r->hidden_with_owner = false;
      gtk_widget_hide(GTK_WIDGET(r->gtk));
    }
  }
  void set_startup_id(const std::string& id) override {
    if (auto* r = rec(); r && !id.empty()) gtk_window_set_startup_id(r->gtk, id.c_str());
  }
  void hide_and_wait() override {
    hide();
    // A fresh lookup, because hide() may run handlers and the record may be gone by now.
    if (auto* r = rec()) x11::wait_until_off_screen(GTK_WIDGET(r->gtk));
  }
  void set_fullscreen_on_monitor(std::size_t index) override {
    if (auto* r = rec()) x11::fullscreen_on_monitor(r->gtk, index);
  }
  void set_focus() override {
    if (auto* r = rec()) x11::present_now(r->gtk);
  }
  void set_backdrop(std::shared_ptr<const ScreenPicture> picture) override {
    if (auto* r = rec())
      gtk::set_backdrop(GTK_WIDGET(r->gtk), r->local ? r->view : nullptr, std::move(picture));
  }
  void take_keyboard() override {
    if (auto* r = rec()) {
      x11::present_now(r->gtk);
      hold_keyboard_while_shown(GTK_WIDGET(r->gtk));
    }
  }
  void unminimize() override {
    if (auto* r = rec()) gtk_window_deiconify(r->gtk);
  }
  void minimize() override {
    if (auto* r = rec()) gtk_window_iconify(r->gtk);
  }
  void close() override {
    if (auto* r = rec()) {
      // The handler answers through a pointer to this local, so its decision must be made before
      // window_event returns; it cannot be put off. The window is then destroyed by label, not
      // through `r`, which the handler may have made stale.
      bool prevent = false;
      WindowEvent event{WindowEventKind::CloseRequested, false, &prevent};
      app_.window_event(r, event);
      if (!prevent) app_.destroy_window(label_);
    }
  }
  // Raises no CloseRequested here, so unlike close() it gives the handler no chance to hold it
  // back.
  void destroy() override { app_.destroy_window(label_); }
  bool is_visible() const override {
    auto* r = rec();
    return r && gtk_widget_get_visible(GTK_WIDGET(r->gtk));
  }
  bool is_minimized() const override { return state_has(GDK_WINDOW_STATE_ICONIFIED); }
  bool is_fullscreen() const override { return state_has(GDK_WINDOW_STATE_FULLSCREEN); }
  void set_fullscreen(bool on) override {
    if (auto* r = rec()) on ? gtk_window_fullscreen(r->gtk) : gtk_window_unfullscreen(r->gtk);
  }
  void set_title(const std::string& title) override {
    if (auto* r = rec()) gtk_window_set_title(r->gtk, title.c_str());
  }
  std::string title() const override {
    auto* r = rec();
    const char* t = r ? gtk_window_get_title(r->gtk) : nullptr;
    return t ? t : "";
  }
  void set_always_on_top(bool on) override {
    if (auto* r = rec()) gtk_window_set_keep_above(r->gtk, on);
  }
  void set_skip_taskbar(bool skip) override {
    if (auto* r = rec()) gtk_window_set_skip_taskbar_hint(r->gtk, skip);
  }
  Position outer_position() const override {
    auto* r = rec();
    if (!r) return {};
    double s = scale_factor();
    // GDK reports logical pixels: at scale 2 a frame at (100, 50) is returned as (200, 100).
    // Before the window is mapped there is no frame to ask about, and GTK's own idea of the
    // position is used.
    if (auto frame = frame_extents(r)) return {frame->x * s, frame->y * s};
    int x = 0, y = 0;
    gtk_window_get_position(r->gtk, &x, &y);
    return {x * s, y * s};
  }
  Size outer_size() const override {
    auto* r = rec();
    if (!r) return {};
    double s = scale_factor();
    if (auto frame = frame_extents(r)) return {frame->width * s, frame->height * s};
    int w = 0, h = 0;
    // This fallback leaves out the window manager's frame, so the result can grow once the window
    // is on screen.
    gtk_window_get_size(r->gtk, &w, &h);
    return {w * s, h * s};
  }
  double scale_factor() const override {
    auto* r = rec();
    return r ? gtk_widget_get_scale_factor(GTK_WIDGET(r->gtk)) : 1.0;
  }
  void set_position(Position p) override {
    if (auto* r = rec()) gtk_window_move(r->gtk, static_cast<int>(p.x), static_cast<int>(p.y));
  }
  void set_size(Size s) override {
    if (auto* r = rec()) {
      // The size request is the least the view may be given, so a menu bar adds to the window's
      // height instead of taking from the page. A non-resizable GTK window also takes its size
      // from such requests, not from the resize below.
      gtk_widget_set_size_request(GTK_WIDGET(r->view), static_cast<int>(s.width),
                                  static_cast<int>(s.height));
      gtk_window_resize(r->gtk, static_cast<int>(s.width), static_cast<int>(s.height));
    }
  }
  void center() override {
    auto* r = rec();
    auto m = current_monitor();
    if (!r || !m) return;
    int w = 0, h = 0;
    gtk_window_get_size(r->gtk, &w, &h);
    // Monitor fields are physical and GTK moves in logical pixels, so they are divided first. For
    // a monitor at x 1920, 3840 wide, at scale 2, and a window 800 wide: 960 + (1920 - 800) / 2 =
    // 1520.
    double s = m->scale;
    gtk_window_move(r->gtk, static_cast<int>(m->x / s + (m->width / s - w) / 2),
                    static_cast<int>(m->y / s + (m->height / s - h) / 2));
  }
  // A window not yet realized has no surface to locate, so the primary monitor, or else the first
  // one, stands in for it.
  std::optional<Monitor> current_monitor() const override;
  std::string url() const override {
    auto* r = rec();
    // What the user sees is the address that failed, not the page before it.
    if (r && r->failure_view) return r->failed_url;
    const char* u = r ? webkit_web_view_get_uri(r->view) : nullptr;
    return u ? u : "";
  }
  void navigate(const std::string& url) override {
    if (auto* r = rec()) webkit_web_view_load_uri(r->view, url.c_str());
  }
  void set_dark_title_bar(bool dark) override {
    if (auto* r = rec()) {
      // Kept in the record so that show() can apply the choice again.
      r->dark = dark;
      apply_theme_variant(r);
    }
  }
  void focus_page() override {
    if (auto* r = rec()) gtk_widget_grab_focus(GTK_WIDGET(r->view));
  }
  void redraw() override {
    if (auto* r = rec()) gtk_widget_queue_draw(GTK_WIDGET(r->gtk));
  }
  void editing_command(std::string_view command) override {
    if (auto* r = rec())
      webkit_web_view_execute_editing_command(r->view, std::string(command).c_str());
  }
  void run_script(std::string_view script, const std::string& arguments_json) override;
  bool can_go_back() const override {
    auto* r = rec();
    return r && webkit_web_view_can_go_back(r->view);
  }
  bool can_go_forward() const override {
    auto* r = rec();
    return r && webkit_web_view_can_go_forward(r->view);
  }
  void go_back() override {
    if (auto* r = rec()) webkit_web_view_go_back(r->view);
  }
  void go_forward() override {
    if (auto* r = rec()) webkit_web_view_go_forward(r->view);
  }
  void set_menu(const Menu& menu) override {
    if (auto* r = rec()) {
      // Stored even while a page menu is in force; that one stays on the bar, and this one appears
      // when the page gives its own up.
      r->menu = menu;
      app_.show_menu_bar(r);
    }
  }
  std::optional<Menu> menu() const override {
    auto* r = rec();
    if (!r) return std::nullopt;
    // The same precedence as in show_menu_bar, so the answer matches the bar that was built.
    return r->page_menu ? r->page_menu : r->menu;
  }
  bool set_menu_item_enabled(std::string_view id, bool enabled) override {
    auto* r = rec();
    if (!r || !r->menu) return false;
    // Searches the window's own menu even while a page menu is shown. In that case top_items is
    // empty, so only the stored flag changes and no widget is touched.
    for (auto& item : r->menu->items) {
      if (item.kind != MenuItemKind::Item || item.id != id) continue;
      item.enabled = enabled;
      for (auto& [item_id, widget] : r->top_items)
        if (item_id == id) gtk_widget_set_sensitive(widget, enabled);
      return true;
    }
    return false;
  }
  void hide_menu() override {
    // Only the widget is hidden. show() does not reveal it, but the next show_menu_bar builds a
    // new, visible bar.
    if (auto* r = rec(); r && r->menubar) gtk_widget_hide(r->menubar);
  }

  // Needs a non-null record. Until a dark or light choice has been made, the variant is left
  // untouched.
  static void apply_theme_variant(WindowRec* r) {
    if (r->dark.has_value()) x11::set_theme_variant(GTK_WIDGET(r->gtk), *r->dark);
  }

 private:
  // The pointer is good only until the window is destroyed: use it within the call and never store
  // it.
  WindowRec* rec() const { return app_.find(label_); }
  // The frame's rectangle in logical pixels, once the window is on screen.
  static std::optional<GdkRectangle> frame_extents(WindowRec* r) {
    GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(r->gtk));
    if (!w || !gtk_widget_get_mapped(GTK_WIDGET(r->gtk))) return std::nullopt;
    GdkRectangle frame;
    // Includes the window manager's title bar and borders, which gtk_window_get_size leaves out.
    gdk_window_get_frame_extents(w, &frame);
    return frame;
  }
  bool state_has(GdkWindowState flag) const {
    auto* r = rec();
    if (!r) return false;
    GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(r->gtk));
    // A window without a surface yet has no state to read and counts as not having the flag.
    return w && (gdk_window_get_state(w) & flag);
  }
  // Held by reference: the app must outlive the handle.
  GtkApp& app_;
  std::string label_;
};

}  // namespace platform::gtk
