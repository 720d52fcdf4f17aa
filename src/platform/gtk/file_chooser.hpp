#pragma once
// The system's file chooser, shared by the pages' dialog service and the program's own save
// dialog: it runs apart from the main loop and answers through a callback.
#include <gtk/gtk.h>

#include <functional>

#include "platform/dialogs.hpp"

namespace platform::gtk {

// Runs once, on the main thread: the chooser when the user accepted, else null. The chooser is
// valid only during the call.
using FileChooserAnswer = std::function<void(GtkFileChooser* accepted)>;

// Shows the chooser for `request`, modal to `parent`; with none it is owned by no window and
// leaves every window usable. Local files only; a save dialog asks before it overwrites a file.
void show_file_chooser(const FileRequest& request, GtkWindow* parent, FileChooserAnswer answer);

}  // namespace platform::gtk
