#pragma once
// The arguments of the commands that drive the main window, the popup and the two dialogs, and
// their decoding.
#include <string>

#include "main/commands/call_args.hpp"

namespace app {

struct UpdateThemeArgs {
  std::string theme;
};

struct MainCreateArgs {
  std::string ua;
};

struct ErrorOpenArgs {
  std::string title;
  std::string body;
  std::string button_label;  // "buttonLabel"
};

struct GnbAccountOpenArgs {
  std::string name;
  std::string email;
  std::string theme;
  bool is_new = false;  // "isNew"
};

struct WindowOpenArgs {
  std::string url;
  std::string title;
  double width = 0;
  double height = 0;
  std::string script;
};

struct LicenseOpenArgs {
  std::string os;
};

Decoded<UpdateThemeArgs> decode_update_theme(const CallArgs& call);
Decoded<MainCreateArgs> decode_main_create(const CallArgs& call);
Decoded<ErrorOpenArgs> decode_error_open(const CallArgs& call);
Decoded<GnbAccountOpenArgs> decode_gnb_account_open(const CallArgs& call);
Decoded<WindowOpenArgs> decode_window_open(const CallArgs& call);
Decoded<LicenseOpenArgs> decode_license_open(const CallArgs& call);

}  // namespace app
