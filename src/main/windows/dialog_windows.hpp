#pragma once
// The dialogs that the service page fills and opens: the account menu, the error dialog and the
// website-language picker.
#include <string>
#include <string_view>

#include "platform/app.hpp"

namespace app {

// Sends the dialog's page its data, then shows the window centred over the main window once the
// page has taken it and laid it out: a window shown before (right after the start, while its page
// still loads) showed the user an empty window, then the page without the data. Nothing when the
// window does not exist. Any thread.
void fill_and_show(platform::App& app, std::string_view label, std::string_view event,
                   const std::string& payload);

// Hides the account menu, as a menu goes when the user turns to something else: the main window
// is not brought forward. Any thread.
void hide_account_menu(platform::App& app);

}  // namespace app
