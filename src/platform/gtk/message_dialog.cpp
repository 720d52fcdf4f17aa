#include "platform/message_dialog.hpp"

#include <gtk/gtk.h>

#include <cerrno>

namespace platform {

bool show_message_dialog(const MessageDialogText& text) {
  // Without an argument list GTK names no program, and the window's class would say nothing to
  // the window manager or the panel: it takes the name the process was started by.
  if (g_get_prgname() == nullptr) g_set_prgname(program_invocation_short_name);
  if (!gtk_init_check(nullptr, nullptr)) return false;
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                             GTK_BUTTONS_CLOSE, "%s", text.message.c_str());
  GtkWindow* window = GTK_WINDOW(dialog);
  gtk_window_set_title(window, text.title.c_str());
  if (!text.role.empty()) gtk_window_set_role(window, text.role.c_str());
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  // A dialog without a parent window is all that this process shows: the panel lists it, so that
  // one hidden under other windows can be found again.
  gtk_window_set_skip_taskbar_hint(window, FALSE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  // The unmap reaches the server before the process ends, not with its connection's end.
  while (gtk_events_pending()) gtk_main_iteration();
  gdk_display_flush(gdk_display_get_default());
  return true;
}

}  // namespace platform
