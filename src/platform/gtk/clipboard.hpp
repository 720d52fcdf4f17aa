#pragma once
// The display's clipboard ("CLIPBOARD" selection) through GTK: its text, and emptying it.
#include <gtk/gtk.h>

#include "platform/clipboard.hpp"

namespace platform::gtk {

class SystemClipboard final : public Clipboard {
 public:
  SystemClipboard();
  ~SystemClipboard() override;
  SystemClipboard(const SystemClipboard&) = delete;
  SystemClipboard& operator=(const SystemClipboard&) = delete;

  void read_text(ClipboardTextHandler done) override;
  void clear_if_holds(ClipboardText copy) override;

 private:
  static void on_owner_change(GtkClipboard*, GdkEventOwnerChange* event, gpointer self);

  GtkClipboard* clipboard_;  // owned by GTK for the life of the display
  gulong owner_change_ = 0;
  // When the clipboard's present owner took it (the display's time; 0: not seen).
  guint32 owned_since_ = 0;
};

}  // namespace platform::gtk
