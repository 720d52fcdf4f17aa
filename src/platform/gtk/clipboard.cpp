#include "gtk/clipboard.hpp"

#include <gtk/gtk.h>

#include <memory>
#include <utility>

namespace platform::gtk {

namespace {

// An owner that takes longer than this to hand over its text counts as holding none. GTK itself
// would wait half a minute.
constexpr guint kReadTimeoutMs = 1000;

// One read, answered once: by the clipboard's owner or by the timeout, whichever comes first.
struct PendingRead {
  ClipboardTextHandler done;
  guint timeout = 0;

  void answer(std::optional<std::string> text) {
    if (timeout != 0) {
      g_source_remove(timeout);
      timeout = 0;
    }
    if (!done) return;
    auto handler = std::move(done);
    done = nullptr;
    handler(std::move(text));
  }
};
using PendingReadRef = std::shared_ptr<PendingRead>;

GtkClipboard* clipboard() {
  return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
}

void on_text(GtkClipboard*, const gchar* text, gpointer data) {
  std::unique_ptr<PendingReadRef> read(static_cast<PendingReadRef*>(data));
  (*read)->answer(text ? std::optional<std::string>(text) : std::nullopt);
}

gboolean on_timeout(gpointer data) {
  auto& read = *static_cast<PendingReadRef*>(data);
  read->timeout = 0;  // this source ends by returning
  read->answer(std::nullopt);
  return G_SOURCE_REMOVE;
}

void release_ref(gpointer data) {
  std::unique_ptr<PendingReadRef> own(static_cast<PendingReadRef*>(data));
}

// Gives up ownership of the clipboard on the owner's behalf, whoever the owner is:
// gtk_clipboard_clear only lets go of what this program owns.
void empty_clipboard() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return;
  gdk_selection_owner_set_for_display(display, nullptr, GDK_SELECTION_CLIPBOARD, GDK_CURRENT_TIME,
                                      FALSE);
}

}  // namespace

void SystemClipboard::read_text(ClipboardTextHandler done) {
  auto read = std::make_shared<PendingRead>();
  read->done = std::move(done);
  // The timeout goes first: when this program owns the clipboard, GTK answers inside the request.
  read->timeout = g_timeout_add_full(G_PRIORITY_DEFAULT, kReadTimeoutMs, on_timeout,
                                     new PendingReadRef(read), release_ref);
  gtk_clipboard_request_text(clipboard(), on_text, new PendingReadRef(read));
}

void SystemClipboard::clear_if_holds(std::string text) {
  // The text is read back and compared: a copy made since the gesture must survive. The owner is
  // asked again rather than trusted, since the same owner may hold a newer text.
  read_text([text = std::move(text)](std::optional<std::string> now) {
    if (now && *now == text) empty_clipboard();
  });
}

}  // namespace platform::gtk

namespace platform {

std::shared_ptr<Clipboard> make_system_clipboard() {
  return std::make_shared<gtk::SystemClipboard>();
}

}  // namespace platform
