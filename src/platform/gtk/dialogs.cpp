// The dialog service's GTK side: every dialog is modal to the calling window and answers through
// its "response" signal, so the main loop keeps running while it is open.
#include "platform/dialogs.hpp"

#include <gtk/gtk.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "gtk/file_chooser.hpp"
#include "gtk/glib_handles.hpp"
#include "platform/core/command_name.hpp"
#include "platform/text.hpp"

namespace platform {

namespace {
using json = nlohmann::json;

// Matches the caller's label against each toplevel's window role, so the two must hold the same
// text for a dialog to find its owner. The first match wins; without one the result is null and
// the dialog opens with no parent. The pointer is borrowed, since the list carries no references
// to its windows.
GtkWindow* caller_window(const std::string& label) {
  const gtk::OwnedList toplevels(gtk_window_list_toplevels());
  GtkWindow* found = nullptr;
  for (GList* it = toplevels.get(); it && !found; it = it->next) {
    auto* window = GTK_WINDOW(it->data);
    const char* role = gtk_window_get_role(window);
    // A window may have no role, and comparing a string with a null pointer is undefined, so the
    // null test comes first.
    if (role && label == role) found = window;
  }
  return found;
}

// Answers once: a dialog destroyed with its parent answers like a cancelled one.
struct PendingAnswer {
  InvocationPtr invocation;
  bool answered = false;
  void answer(const std::string& value_json) {
    // Closing a dialog through a button runs both signal handlers of show_message: "response"
    // answers first, and the "destroy" it sets off finds the flag set.
    if (answered) return;
    answered = true;
    invocation->resolve(value_json);
  }
};

GtkMessageType message_type(DialogKind kind) {
  switch (kind) {
    case DialogKind::Warning:
      return GTK_MESSAGE_WARNING;
    case DialogKind::Error:
      return GTK_MESSAGE_ERROR;
    case DialogKind::Info:
      break;
  }
  // Info leaves the switch to arrive here, so a value outside the enum is also shown as
  // information.
  return GTK_MESSAGE_INFO;
}

// Plain labels: a page's "_" is shown, not taken as a mnemonic.
void add_plain_button(GtkDialog* dialog, const std::string& label, gint response) {
  GtkWidget* button = gtk_button_new_with_label(label.c_str());
  // Showing the dialog later does not show its children, so the button needs its own call.
  gtk_widget_show(button);
  gtk_dialog_add_action_widget(dialog, button, response);
}

void show_message(const MessageRequest& request, GtkWindow* parent,
                  const InvocationPtr& invocation) {
  // "%s" keeps the page's text out of the format and out of Pango markup.
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      message_type(request.kind), GTK_BUTTONS_NONE, "%s", request.message.c_str());
  if (!request.title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
  if (request.with_cancel)
    add_plain_button(GTK_DIALOG(dialog), request.cancel_label, GTK_RESPONSE_CANCEL);
  add_plain_button(GTK_DIALOG(dialog), request.ok_label, GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);

  // Owned by the dialog's signals: the "destroy" handler deletes it, whichever way the dialog
  // ends.
  auto* pending = new PendingAnswer{invocation};
  const bool with_cancel = request.with_cancel;
  // The handlers are plain function pointers and cannot capture, so the flag travels on the
  // dialog: true is stored as 1, false as a null pointer, which the handlers' null test turns back
  // into a bool.
  g_object_set_data(G_OBJECT(dialog), "tarova-with-cancel", GINT_TO_POINTER(with_cancel));
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                     auto* p = static_cast<PendingAnswer*>(data);
                     bool cancel = g_object_get_data(G_OBJECT(d), "tarova-with-cancel") != nullptr;
                     // With a cancel button, OK gives "true" and any other response, such as
                     // closing the window, gives "false"; without one, every response gives
                     // "null".
                     p->answer(cancel ? json(response == GTK_RESPONSE_OK).dump() : "null");
                     // This emits "destroy", which frees the pending answer, so p must not be
                     // touched afterwards.
                     gtk_widget_destroy(GTK_WIDGET(d));
                   }),
                   pending);
  g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget* d, gpointer data) {
                     auto* p = static_cast<PendingAnswer*>(data);
                     bool cancel = g_object_get_data(G_OBJECT(d), "tarova-with-cancel") != nullptr;
                     p->answer(cancel ? "false" : "null");
                     delete p;
                   }),
                   pending);
  gtk_widget_show(dialog);
}

std::vector<std::string> chosen_paths(GtkFileChooser* chooser, bool multiple) {
  std::vector<std::string> paths;
  if (!multiple) {
    const gtk::OwnedString name(gtk_file_chooser_get_filename(chooser));
    // The chooser returns null when it has no local file to name; the result then stays empty.
    if (name) paths.emplace_back(name.get());
    return paths;
  }
  const gtk::OwnedStringList names(gtk_file_chooser_get_filenames(chooser));
  for (GSList* it = names.get(); it; it = it->next)
    paths.emplace_back(static_cast<char*>(it->data));
  return paths;
}

// A file name need not be UTF-8; one that is not cannot reach the page as the path it is, and a
// changed one would name another file: the page is told which one it was instead.
void answer_chosen(const InvocationPtr& invocation, const std::vector<std::string>& paths,
                   bool multiple) {
  // Checked before anything is serialised, because dump() throws on invalid UTF-8. One bad path
  // rejects the whole selection, even when the others are fine.
  for (const auto& path : paths) {
    if (is_utf8(path)) continue;
    invocation->reject(json("the chosen path is not valid UTF-8: " + utf8_escaped(path)).dump());
    return;
  }
  // The shape follows the mode, not the count: one file chosen with multiple on is still an array
  // of one.
  if (multiple) return invocation->resolve(json(paths).dump());
  invocation->resolve(paths.empty() ? "null" : json(paths.front()).dump());
}

void show_file_chooser(const FileRequest& request, GtkWindow* parent,
                       const InvocationPtr& invocation) {
  // A save dialog yields one path whatever the request says. Captured by value, as the request may
  // be gone when the user answers.
  const bool multiple = !request.save && request.multiple;
  gtk::show_file_chooser(request, parent, [invocation, multiple](GtkFileChooser* accepted) {
    // Cancelling gives "null" in multiple mode too, not an empty array.
    if (!accepted) return invocation->resolve("null");
    answer_chosen(invocation, chosen_paths(accepted, multiple), multiple);
  });
}

void reject(const InvocationPtr& invocation, const std::string& message) {
  invocation->reject(json(message).dump());
}
}  // namespace

// Arguments are parsed before any dialog opens, so a bad request is rejected at once. Otherwise
// the handler returns with the dialog still open, and the invocation is settled later from its
// callbacks.
ServiceHandler make_dialog_service() {
  return [](App&, const InvocationPtr& invocation) {
    std::string name = command_name(invocation->command());
    GtkWindow* parent = caller_window(invocation->caller().label);
    if (name == "message" || name == "ask" || name == "confirm") {
      auto request = parse_message_request(name, invocation->args_json());
      if (auto* error = std::get_if<DialogArgError>(&request))
        return reject(invocation, error->message);
      return show_message(std::get<MessageRequest>(request), parent, invocation);
    }
    if (name == "open" || name == "save") {
      auto request = parse_file_request(name, invocation->args_json(), g_get_home_dir());
      if (auto* error = std::get_if<DialogArgError>(&request))
        return reject(invocation, error->message);
      return show_file_chooser(std::get<FileRequest>(request), parent, invocation);
    }
    reject(invocation, "command " + invocation->command() + " not allowed");
  };
}

}  // namespace platform
