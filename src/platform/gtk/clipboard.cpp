#include "gtk/clipboard.hpp"

#include <memory>
#include <utility>

namespace platform::gtk {

namespace {

// An owner that takes longer than this to hand over its text counts as holding none. GTK itself
// would wait half a minute. Nothing waits on the read meanwhile, and on a busy machine the owner,
// the X server and this main loop together can take more than a second to pass the text on: a
// bound that short would drop the user's gesture for nothing.
constexpr guint kReadTimeoutMs = 5000;

// One read, answered once: by the clipboard's owner or by the timeout, whichever comes first.
struct PendingRead {
  std::function<void(const gchar* text)> done;
  guint timeout = 0;

  void answer(const gchar* text) {
    if (timeout != 0) {
      g_source_remove(timeout);
      timeout = 0;
    }
    if (!done) return;
    auto handler = std::move(done);
    done = nullptr;
    handler(text);
  }
};
using PendingReadRef = std::shared_ptr<PendingRead>;

void on_text(GtkClipboard*, const gchar* text, gpointer data) {
  std::unique_ptr<PendingReadRef> read(static_cast<PendingReadRef*>(data));
  (*read)->answer(text);
}

gboolean on_timeout(gpointer data) {
  auto& read = *static_cast<PendingReadRef*>(data);
  read->timeout = 0;  // this source ends by returning
  read->answer(nullptr);
  return G_SOURCE_REMOVE;
}

void release_ref(gpointer data) {
  std::unique_ptr<PendingReadRef> own(static_cast<PendingReadRef*>(data));
}

void request_text(GtkClipboard* clipboard, std::function<void(const gchar*)> done) {
  auto read = std::make_shared<PendingRead>();
  read->done = std::move(done);
  // The timeout goes first: when this program owns the clipboard, GTK answers inside the request.
  read->timeout = g_timeout_add_full(G_PRIORITY_DEFAULT, kReadTimeoutMs, on_timeout,
                                     new PendingReadRef(read), release_ref);
  gtk_clipboard_request_text(clipboard, on_text, new PendingReadRef(read));
}

}  // namespace

SystemClipboard::SystemClipboard() : clipboard_(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD)) {
  // GTK asks the display to report every change of owner; each carries the time of the copy.
  owner_change_ = g_signal_connect(clipboard_, "owner-change",
                                   G_CALLBACK(&SystemClipboard::on_owner_change), this);
}

SystemClipboard::~SystemClipboard() {
  if (owner_change_ != 0) g_signal_handler_disconnect(clipboard_, owner_change_);
}

void SystemClipboard::on_owner_change(GtkClipboard*, GdkEventOwnerChange* event, gpointer self) {
  auto* clipboard = static_cast<SystemClipboard*>(self);
  clipboard->owned_since_ = event->owner ? event->selection_time : 0;
}

void SystemClipboard::read_text(ClipboardTextHandler done) {
  // The owner's answer comes as an event after the report of the owner's arrival, so the time
  // read when it comes is the copy's own.
  request_text(clipboard_, [this, done = std::move(done)](const gchar* text) {
    if (!text) return done(std::nullopt);
    done(ClipboardText{text, owned_since_});
  });
}

void SystemClipboard::clear_if_holds(ClipboardText copy) {
  request_text(clipboard_, [copy = std::move(copy)](const gchar* text) {
    if (!text || copy.text != text) return;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return;
    // Gives up ownership on the owner's behalf, whoever it is (gtk_clipboard_clear only lets go of
    // what this program owns). Given the time of the copy, the display itself ignores the request
    // once anyone has copied since: no newer copy is lost, however close it came.
    const guint32 time = copy.copied_at != 0 ? copy.copied_at : GDK_CURRENT_TIME;
    gdk_selection_owner_set_for_display(display, nullptr, GDK_SELECTION_CLIPBOARD, time, FALSE);
  });
}

}  // namespace platform::gtk

namespace platform {

std::shared_ptr<Clipboard> make_system_clipboard() {
  return std::make_shared<gtk::SystemClipboard>();
}

}  // namespace platform
