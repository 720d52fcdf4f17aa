#pragma once
// The error dialog, opened by the program itself: for a file the user chose a place for, which
// did not get there. The user would otherwise believe it saved.
#include "platform/app.hpp"

namespace app {

// Shows the error dialog, in the user's language, saying the file could not be saved. Main
// thread.
void show_file_not_saved(platform::App& app);

}  // namespace app
