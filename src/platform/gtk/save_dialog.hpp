#pragma once
// The program's own save dialog on the GTK side (App::show_save_dialog).
#include "platform/app.hpp"

namespace platform::gtk {

// Main thread; `answer` runs once, on the main thread.
void show_save_dialog(const SaveDialogRequest& request, SaveDialogHandler answer);

}  // namespace platform::gtk
