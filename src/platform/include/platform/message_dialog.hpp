#pragma once
// A message in a small dialog of its own, for a process that runs no application: one that ends
// before its main loop would start, and whose user may have no terminal to read standard error
// in (a launch from the desktop's menu or from a link). Every text is the caller's.
#include <string>

namespace platform {

struct MessageDialogText {
  std::string title;    // the window's title
  std::string message;  // what the dialog says
  std::string role;     // the window's role (WM_WINDOW_ROLE); none when empty
};

// Shows the dialog and returns once the user has closed it: true. Without a display that can be
// opened it shows nothing and returns false at once. Main thread; GTK must not be running yet.
bool show_message_dialog(const MessageDialogText& text);

}  // namespace platform
