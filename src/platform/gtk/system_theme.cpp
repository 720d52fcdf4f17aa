// The desktop's colour preference: the desktop portal's color-scheme setting, else the GTK theme's
// name, watched so that every window hears of a change.
#include "gtk/backend.hpp"
#include "gtk/window_handle.hpp"

namespace platform::gtk {

// The session bus, only when one is announced: asking GIO for it otherwise may start one. Looked
// up once and kept for the process (main thread only).
GDBusConnection* announced_session_bus() {
  static bool looked = false;
  static GDBusConnection* bus = nullptr;
  if (looked) return bus;
  looked = true;
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  bool announced = address && *address;
  if (!announced) {
    const char* runtime = g_getenv("XDG_RUNTIME_DIR");
    announced = runtime && *runtime &&
                g_file_test((std::string(runtime) + "/bus").c_str(), G_FILE_TEST_EXISTS);
  }
  if (announced) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  return bus;
}

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kPortalSettings = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";

// The portal's color-scheme value (0 no preference, 1 dark, 2 light), however deeply wrapped.
std::optional<Theme> theme_from_color_scheme(GVariant* wrapped) {
  OwnedVariant value(g_variant_ref(wrapped));
  while (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_VARIANT))
    value.reset(g_variant_get_variant(value.get()));
  std::optional<Theme> theme;
  if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_UINT32)) {
    guint32 scheme = g_variant_get_uint32(value.get());
    if (scheme == 1) theme = Theme::Dark;
    if (scheme == 2) theme = Theme::Light;
  }
  return theme;
}

// The desktop portal's preference, when a portal runs and states one.
std::optional<Theme> portal_theme() {
  GDBusConnection* bus = announced_session_bus();
  if (!bus) return std::nullopt;
  const OwnedVariant reply(g_dbus_connection_call_sync(
      bus, kPortalName, kPortalPath, kPortalSettings, "Read",
      g_variant_new("(ss)", kAppearance, "color-scheme"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 500, nullptr, nullptr));
  if (!reply) return std::nullopt;
  const OwnedVariant value(g_variant_get_child_value(reply.get(), 0));
  return theme_from_color_scheme(value.get());
}

bool names_dark(std::string text) {
  for (auto& c : text) c = static_cast<char>(g_ascii_tolower(c));
  return text.find("dark") != std::string::npos;
}

// What the GTK theme in use says: its variant (GTK_THEME's ":dark", the dark-variant setting) or
// a name such as "Adwaita-dark". Read only: the program never changes these settings.
Theme gtk_theme() {
  if (const char* forced = g_getenv("GTK_THEME"); forced && *forced)
    return names_dark(forced) ? Theme::Dark : Theme::Light;
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return Theme::Light;
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name,
               nullptr);
  const OwnedString theme_name(name);
  const bool dark = prefer_dark || (theme_name && names_dark(theme_name.get()));
  return dark ? Theme::Dark : Theme::Light;
}

std::optional<Theme> GtkApp::system_theme() const {
  if (auto theme = portal_theme()) return theme;
  return gtk_theme();
}

void GtkApp::theme_changed() {
  auto theme = system_theme();
  if (theme == last_theme_) return;
  last_theme_ = theme;
  const bool dark = theme == Theme::Dark;
  for (const auto& label : window_labels())
    if (WindowRec* rec = find(label))
      window_event(rec, WindowEvent{WindowEventKind::ThemeChanged, dark});
}

void GtkApp::watch_system_theme() {
  last_theme_ = system_theme();
  auto changed = +[](gpointer) {
    if (g_app) g_app->theme_changed();
  };
  if (GtkSettings* settings = gtk_settings_get_default()) {
    g_signal_connect_swapped(settings, "notify::gtk-theme-name", G_CALLBACK(changed), nullptr);
    g_signal_connect_swapped(settings, "notify::gtk-application-prefer-dark-theme",
                             G_CALLBACK(changed), nullptr);
  }
  if (GDBusConnection* bus = announced_session_bus()) {
    g_dbus_connection_signal_subscribe(
        bus, kPortalName, kPortalSettings, "SettingChanged", kPortalPath, kAppearance,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
           GVariant* parameters, gpointer) {
          const gchar* key = nullptr;
          g_variant_get_child(parameters, 1, "&s", &key);
          if (key && std::strcmp(key, "color-scheme") == 0 && g_app) g_app->theme_changed();
        },
        nullptr, nullptr);
  }
}

}  // namespace platform::gtk
