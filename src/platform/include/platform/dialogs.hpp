#pragma once
// "plugin:dialog|...": message, question and file dialogs, modal to the calling window. The
// arguments are checked here without a display; the GTK side shows the dialogs.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/app.hpp"

namespace platform {

enum class DialogKind { Info, Warning, Error };

struct MessageRequest {
  std::string message;
  std::string title;
  DialogKind kind = DialogKind::Info;
  std::string ok_label;
  std::string cancel_label;
  bool with_cancel = false;  // ask and confirm answer true or false
};

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // "png", or "*" for every file
};

// Where a file dialog starts: a folder inside the home folder and/or a proposed file name.
struct StartPlace {
  std::string folder;
  std::string file_name;
};

struct FileRequest {
  bool save = false;
  std::string title;
  std::vector<FileFilter> filters;
  bool multiple = false;
  bool directory = false;
  StartPlace start;
};

struct DialogArgError {
  std::string message;
};

// `command` is "message", "ask" or "confirm".
std::variant<MessageRequest, DialogArgError> parse_message_request(const std::string& command,
                                                                   const std::string& args_json);
// `command` is "open" or "save"; `home` is the user's home folder.
std::variant<FileRequest, DialogArgError> parse_file_request(const std::string& command,
                                                             const std::string& args_json,
                                                             const std::string& home);

// The GTK dialogs; main thread.
ServiceHandler make_dialog_service();

}  // namespace platform
