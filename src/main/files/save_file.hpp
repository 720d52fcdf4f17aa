#pragma once
// Saving a file that a page hands over: the user picks the place in the system's save dialog, then
// a worker thread decodes the page's Base64 and writes the file. The page learns nothing of the
// outcome; failures go to crash reporting, each beginning "[save_file] ", and a file the user chose
// a place for that does not get there is shown in the error dialog.
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/app.hpp"
#include "platform/base64.hpp"
#include "platform/pending_text.hpp"

namespace app {

// After the user has answered: nothing on a cancel; else decodes `data` and writes the chosen
// file, handing each failure to `report`. Nothing is created or changed when the text is not
// Base64.
void save_file_worker(const platform::SaveDialogAnswer& answer, std::string_view data,
                      const std::function<void(const std::string&)>& report);
// The same with the text already decoded, or refused.
void write_saved_file(const platform::SaveDialogAnswer& answer,
                      const std::variant<std::string, platform::Base64Error>& decoded,
                      const std::function<void(const std::string&)>& report);

// The command: the dialog proposes the page's name as platform::suggested_file_name cleans it.
// The dialog opens after the command has returned, whether or not `data` has arrived; a thread
// of its own waits for it and decodes it meanwhile, and once the user has chosen a file, another
// thread writes it.
void save_file(platform::App& app, std::string_view filename, platform::PendingTextPtr data);

}  // namespace app
