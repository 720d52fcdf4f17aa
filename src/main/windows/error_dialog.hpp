#pragma once
// The error dialog, opened by the program itself: for a file the user chose a place for, which
// did not get there, and for a captured picture that could not reach the service page. The user
// would otherwise believe it saved, or wait for a picture that never comes.
#include "platform/app.hpp"

namespace app {

// Shows the error dialog, in the user's language, saying the file could not be saved. Main
// thread.
void show_file_not_saved(platform::App& app);

// Shows the error dialog, in the user's language, titled with the capture and saying that the
// picture did not go through. Main thread.
void show_capture_not_sent(platform::App& app);

}  // namespace app
