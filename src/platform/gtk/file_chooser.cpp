// The file chooser behind every open and save dialog.
#include "gtk/file_chooser.hpp"

#include <filesystem>
#include <memory>
#include <system_error>

#include "gtk/glib_handles.hpp"

namespace platform::gtk {

namespace {

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const auto& filter : filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const auto& ext : filter.extensions)
      gtk_file_filter_add_pattern(gtk_filter, ext == "*" ? "*" : ("*." + ext).c_str());
    gtk_file_chooser_add_filter(chooser, gtk_filter);
  }
}

// The start folder is used only when it really lies inside the home folder, links resolved.
void set_start_place(GtkFileChooser* chooser, const StartPlace& start, bool save) {
  if (!start.folder.empty()) {
    std::error_code folder_error, home_error;
    auto folder = std::filesystem::canonical(start.folder, folder_error);
    auto home = std::filesystem::canonical(g_get_home_dir(), home_error);
    if (!folder_error && !home_error) {
      auto rel = folder.lexically_relative(home);
      if (!rel.empty() && *rel.begin() != "..")
        gtk_file_chooser_set_current_folder(chooser, folder.c_str());
    }
  }
  if (save && !start.file_name.empty())
    gtk_file_chooser_set_current_name(chooser, start.file_name.c_str());
}

// Lives until the answer: the chooser's own reference goes after the answer has been given.
struct PendingChooser {
  FileChooserAnswer answer;
  Owned<GtkFileChooserNative> dialog;
};

}  // namespace

void show_file_chooser(const FileRequest& request, GtkWindow* parent, FileChooserAnswer answer) {
  GtkFileChooserAction action = request.save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                    : GTK_FILE_CHOOSER_ACTION_OPEN;
  Owned<GtkFileChooserNative> owned(gtk_file_chooser_native_new(
      request.title.empty() ? nullptr : request.title.c_str(), parent, action, nullptr, nullptr));
  GtkFileChooserNative* native = owned.get();
  // Modal only to an owner: a dialog of no window's would otherwise take every window's input.
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), parent != nullptr);
  auto* chooser = GTK_FILE_CHOOSER(native);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_select_multiple(chooser, !request.save && request.multiple);
  if (request.save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  add_filters(chooser, request.filters);
  set_start_place(chooser, request.start, request.save);

  auto* pending = new PendingChooser{std::move(answer), std::move(owned)};
  g_signal_connect(
      native, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
        std::unique_ptr<PendingChooser> done(static_cast<PendingChooser*>(data));
        done->answer(response == GTK_RESPONSE_ACCEPT ? GTK_FILE_CHOOSER(dialog) : nullptr);
      }),
      pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

}  // namespace platform::gtk
