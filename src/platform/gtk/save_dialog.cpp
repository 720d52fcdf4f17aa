// The program's own save dialog: the pages' file chooser with only a proposed name, owned by no
// window, answered with a file-system path.
#include "gtk/save_dialog.hpp"

#include "gtk/file_chooser.hpp"
#include "gtk/glib_handles.hpp"

namespace platform::gtk {

namespace {

SaveDialogAnswer answer_of(GtkFileChooser* accepted) {
  SaveDialogAnswer answer;
  if (!accepted) return answer;
  if (const OwnedString name{gtk_file_chooser_get_filename(accepted)}) {
    answer.path = std::string(name.get());
    return answer;
  }
  // Local files only are offered, so this takes a chooser that went its own way.
  const OwnedString uri(gtk_file_chooser_get_uri(accepted));
  answer.not_a_path = std::string("the chosen file has no local path: ") + (uri ? uri.get() : "");
  return answer;
}

}  // namespace

void show_save_dialog(const SaveDialogRequest& request, SaveDialogHandler answer) {
  FileRequest file;
  file.save = true;
  file.start.file_name = request.file_name;
  show_file_chooser(file, nullptr, [answer = std::move(answer)](GtkFileChooser* accepted) {
    answer(answer_of(accepted));
  });
}

}  // namespace platform::gtk
