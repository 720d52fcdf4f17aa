// The framework's own page services: the event bus commands, the window commands and the app
// commands.
#include <gdk/gdk.h>

#include "gtk/backend.hpp"
#include "gtk/window_functions.hpp"
#include "gtk/window_handle.hpp"
#include "platform/bounded_json.hpp"

namespace platform::gtk {

// The target of a page listener: absent or null for any target, else a window label.
std::optional<std::optional<std::string>> listener_target(const json& args) {
  const auto it = args.find("target");
  // The outer optional tells whether the argument is valid, the inner one whether a label was
  // given. No target yields an engaged outer with an empty inner, "main" yields that label, and 5
  // yields an empty outer, which makes listen reject.
  if (it == args.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return std::nullopt;
  return std::optional<std::string>(it->get<std::string>());
}

// Each path answers the invocation exactly once, so a branch that rejects early must return before
// the shared answer. The event name is required for every command, unlisten included.
void GtkApp::core_event(const InvocationPtr& invocation, std::string_view command) {
  // The arguments were bounded and admitted before they were written again for this call.
  json args = platform::parse_page_json(invocation->args_json());
  if (!args.is_object() || !args.contains("event") || !args["event"].is_string()) {
    invocation->reject(json("invalid args for command " + std::string(command)).dump());
    return;
  }
  std::string event = args["event"];
  const Caller& page = invocation->caller();
  if (command == "listen") {
    const auto target = listener_target(args);
    // The caller's window must still be known, and the handler must be a non-negative integer: -1
    // or 1.5 is rejected.
    if (!find(page.label) || !args.contains("handler") || !args["handler"].is_number_unsigned() ||
        !target) {
      invocation->reject(json("invalid args for command listen").dump());
      return;
    }
    // The page picks this number and gets the same one back as the listener's id, so handler 7
    // resolves to 7.
    std::uint64_t id = args["handler"];
    PageListener listener{event, page, id, *target};
    // The order matters: the listener is on the bus before the page learns its id, and the replay
    // starts only after the answer has been issued.
    bus_.add_page_listener(listener);
    invocation->resolve(json(id).dump());
    replay_kept(listener);
  } else if (command == "unlisten") {
    // The page is passed with the id because ids are chosen by pages, and two pages may use the
    // same number. A missing or malformed id removes nothing and still resolves.
    if (args.contains("eventId") && args["eventId"].is_number_unsigned())
      bus_.remove_page_listener(page, args["eventId"].get<std::uint64_t>());
    invocation->resolve("null");
  } else if (command == "emit" || command == "emit_to") {
    // A missing payload is sent as JSON null.
    std::string payload = args.contains("payload") ? args["payload"].dump() : "null";
    EmitResult sent = EmitResult::Sent;
    if (command == "emit") {
      sent = emit(event, payload);
    } else if (args.contains("target") && args["target"].is_string()) {
      // Unlike listen, emit_to has no "any target" form: the label must be a string.
      sent = emit_to(args["target"].get<std::string>(), event, payload);
    } else {
      invocation->reject(json("invalid args for command emit_to").dump());
      return;
    }
    // Only TooLarge becomes an error for the page; any other result resolves with null.
    if (sent == EmitResult::TooLarge)
      invocation->reject(json("the payload of " + event + " is too large").dump());
    else
      invocation->resolve("null");
  } else {
    invocation->reject(json("command plugin:event|" + std::string(command) + " not found").dump());
  }
}

json monitor_json(const std::optional<Monitor>& m) {
  // No monitor becomes JSON null, which the page receives as a normal answer.
  if (!m) return nullptr;
  return {{"name", m->name},
          {"position", {{"x", m->x}, {"y", m->y}}},
          {"size", {{"width", m->width}, {"height", m->height}}},
          {"scaleFactor", m->scale}};
}

json position_json(double x, double y) {
  return {{"x", x}, {"y", y}};
}
json size_json(double width, double height) {
  return {{"width", width}, {"height", height}};
}

// The page area's top-left corner on the screen, in physical pixels.
json inner_position(WindowRec& rec, const Window& window) {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(rec.gtk));
  // A GTK window has no surface until it is realized; until then the outer position is the closest
  // answer.
  if (!surface) {
    auto p = window.outer_position();
    return position_json(p.x, p.y);
  }
  int x = 0, y = 0, dx = 0, dy = 0;
  gdk_window_get_origin(surface, &x, &y);
  gtk_widget_translate_coordinates(GTK_WIDGET(rec.view), GTK_WIDGET(rec.gtk), 0, 0, &dx, &dy);
  const double s = window.scale_factor();
  // Both parts are logical pixels, so they are added before scaling. With the origin at (100, 50),
  // the page 30 below it and scale 2, the result is (200, 160).
  return position_json((x + dx) * s, (y + dy) * s);
}

// The page area's size in physical pixels: the window's, without the menu bar.
json inner_size(WindowRec& rec, const Window& window) {
  const double s = window.scale_factor();
  GtkWidget* view = GTK_WIDGET(rec.view);
  // A widget that has not been laid out yet reports a width of 1, so only a larger one is taken as
  // real.
  if (gtk_widget_get_realized(view) && gtk_widget_get_allocated_width(view) > 1)
    return size_json(gtk_widget_get_allocated_width(view) * s,
                     gtk_widget_get_allocated_height(view) * s);
  int width = 0, height = 0, menu_height = 0;
  gtk_window_get_size(rec.gtk, &width, &height);
  // Before layout the page's height is estimated from the menu bar's natural height: a 600 high
  // window with a 30 high bar at scale 2 gives 1140. The clamp below keeps a very low window from
  // going negative.
  if (rec.menubar && gtk_widget_get_visible(rec.menubar))
    gtk_widget_get_preferred_height(rec.menubar, nullptr, &menu_height);
  return size_json(width * s, std::max(0, height - menu_height) * s);
}

// Null when there is no display, seat or pointer, so callers must check.
GdkDevice* pointer_device() {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  return seat ? gdk_seat_get_pointer(seat) : nullptr;
}

// Answers the commands that only read state. An empty optional means the command is unknown or
// monitor_from_point got bad coordinates; core_window tells the two apart by name. JSON null is
// different: it is a real answer, such as no monitor at that point.
std::optional<json> GtkApp::window_query(WindowRec& rec, const Window& window,
                                         std::string_view command, const json& args) {
  GtkWindow* gtk = rec.gtk;
  if (command == "scale_factor") return json(window.scale_factor());
  if (command == "is_visible") return json(window.is_visible());
  if (command == "is_minimized") return json(window.is_minimized());
  if (command == "is_fullscreen") return json(window.is_fullscreen());
  // GTK returns gboolean, which is an int; without the cast the page would get 1 instead of true.
  if (command == "is_maximized") return json(static_cast<bool>(gtk_window_is_maximized(gtk)));
  if (command == "is_focused") return json(static_cast<bool>(gtk_window_is_active(gtk)));
  if (command == "is_decorated") return json(static_cast<bool>(gtk_window_get_decorated(gtk)));
  if (command == "is_resizable") return json(static_cast<bool>(gtk_window_get_resizable(gtk)));
  if (command == "is_enabled")
    return json(static_cast<bool>(gtk_widget_get_sensitive(GTK_WIDGET(gtk))));
  if (command == "is_closable") return json(rec.closable);
  // A window of fixed size cannot be maximized, whatever its own flag says. The drag area's double
  // click in core_window applies the same rule.
  if (command == "is_maximizable") return json(rec.maximizable && gtk_window_get_resizable(gtk));
  if (command == "is_minimizable") return json(rec.minimizable);
  if (command == "title") return json(window.title());
  if (command == "theme") {
    // The window's own theme setting wins; the system's is asked only when there is none.
    const bool dark = rec.dark ? *rec.dark : system_theme() == Theme::Dark;
    return json(dark ? "dark" : "light");
  }
  if (command == "outer_position") {
    auto p = window.outer_position();
    return position_json(p.x, p.y);
  }
  if (command == "outer_size") {
    auto s = window.outer_size();
    return size_json(s.width, s.height);
  }
  if (command == "inner_position") return inner_position(rec, window);
  if (command == "inner_size") return inner_size(rec, window);
  if (command == "current_monitor") return monitor_json(window.current_monitor());
  if (command == "primary_monitor") return monitor_json(primary_monitor());
  if (command == "available_monitors") {
    json list = json::array();
    for (const auto& m : monitors()) list.push_back(monitor_json(m));
    return list;
  }
  if (command == "monitor_from_point") {
    const bool valid =
        args.contains("x") && args["x"].is_number() && args.contains("y") && args["y"].is_number();
    if (!valid) return std::nullopt;
    const double x = args["x"].get<double>(), y = args["y"].get<double>();
    // The right and bottom edges are exclusive, so adjoining monitors never both claim a point:
    // with two 1920 wide monitors side by side from 0, x = 1920 belongs to the second.
    for (const auto& m : monitors())
      if (x >= m.x && x < m.x + m.width && y >= m.y && y < m.y + m.height) return monitor_json(m);
    return json(nullptr);
  }
  if (command == "cursor_position") {
    int x = 0, y = 0;
    // Without a pointer device the answer is (0, 0).
    if (GdkDevice* pointer = pointer_device()) gdk_device_get_position(pointer, nullptr, &x, &y);
    return position_json(x * window.scale_factor(), y * window.scale_factor());
  }
  if (command == "get_all_windows") return json(window_labels());
  return std::nullopt;
}

// Runs a window command on the window named by "label", or on the caller's own when no string
// label is given. Arguments that are not an object count as empty, so commands without arguments
// still work.
void GtkApp::core_window(const InvocationPtr& invocation, std::string_view command) {
  json args = platform::parse_page_json(invocation->args_json());
  if (!args.is_object()) args = json::object();
  std::string label = invocation->caller().label;
  if (args.contains("label") && args["label"].is_string()) label = args["label"];
  auto window = get_window(label);
  WindowRec* rec = find(label);
  // Both views of the window are needed below: the Window for general calls, the record for the
  // GTK widget and the flags.
  if (!window || !rec) {
    invocation->reject(json("window not found").dump());
    return;
  }
  auto invalid = [&] {
    invocation->reject(json("invalid args for command " + std::string(command)).dump());
  };
  if (command == "hide") {
    window->hide();
  } else if (command == "set_closable") {
    // A missing value means true; a value of another type, such as "yes", is rejected before
    // anything changes.
    if (args.contains("value") && !args["value"].is_boolean()) return invalid();
    // The flag is stored as well as handed to GTK because is_closable answers from the record.
    rec->closable = !args.contains("value") || args["value"].get<bool>();
    gtk_window_set_deletable(rec->gtk, rec->closable);
    offer_window_functions(*rec);
  } else if (command == "internal_toggle_maximize") {
    // The double click on a page's drag area: only a window that may be maximized changes.
    if (rec->maximizable && gtk_window_get_resizable(rec->gtk)) {
      if (gtk_window_is_maximized(rec->gtk))
        gtk_window_unmaximize(rec->gtk);
      else
        gtk_window_maximize(rec->gtk);
    }
  } else if (command == "start_dragging") {
    // Moves with the pressed button only: started without one, the move would hold the pointer
    // until some later release.
    GdkDevice* pointer = pointer_device();
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(rec->gtk));
    // Starts with no button set, so a missing pointer or surface ends in the rejection below.
    GdkModifierType buttons = static_cast<GdkModifierType>(0);
    int x = 0, y = 0;
    if (pointer && surface) {
      gdk_window_get_device_position(surface, pointer, nullptr, nullptr, &buttons);
      // The drag call takes screen coordinates, whereas the query above is relative to the window
      // and is used only for the button state.
      gdk_device_get_position(pointer, nullptr, &x, &y);
    }
    if (!(buttons & GDK_BUTTON1_MASK)) {
      invocation->reject(json("start_dragging needs the primary button held down").dump());
      return;
    }
    gtk_window_begin_move_drag(rec->gtk, 1, x, y, GDK_CURRENT_TIME);
  } else if (auto value = window_query(*rec, *window, command, args)) {
    // Returns here because the value is the answer; the shared null at the end is for commands
    // that only act.
    invocation->resolve(value->dump());
    return;
  } else if (command == "monitor_from_point") {
    // Reached only when window_query turned the coordinates down, since valid ones always produce
    // a value.
    return invalid();
  } else {
    invocation->reject(
        json("command plugin:window|" + std::string(command) + " is not available").dump());
    return;
  }
  invocation->resolve("null");
}

void GtkApp::core_app(const InvocationPtr& invocation, std::string_view command) {
  // The name and version come from the program's page configuration, not from the page's
  // arguments. The last argument turns off parse exceptions.
  json args = json::parse(setup_.page_config_json, nullptr, false);
  if (command == "version") {
    // A key missing from the configuration gives an empty string, not an error.
    invocation->resolve(json(args.value("version", "")).dump());
  } else if (command == "name") {
    invocation->resolve(json(args.value("name", "")).dump());
  } else if (command == "framework_version") {
    // Built from the WebKitGTK library loaded at run time, which may differ from the one compiled
    // against.
    invocation->resolve(json(std::to_string(webkit_get_major_version()) + "." +
                             std::to_string(webkit_get_minor_version()) + "." +
                             std::to_string(webkit_get_micro_version()))
                            .dump());
  } else {
    invocation->reject(json("command plugin:app|" + std::string(command) + " not found").dump());
  }
}

}  // namespace platform::gtk
