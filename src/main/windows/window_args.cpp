/*
 * Turns the raw arguments of one window command into its typed struct, or into the error its
 * reader holds: each decoder opens an ArgReader under the command's own name, reads every field by
 * key, and returns the struct only when all reads succeed.
 */
#include "main/windows/window_args.hpp"

#include "main/commands/arg_readers.hpp"
#include "main/commands/command_names.hpp"

namespace app {

using arg_readers::ArgReader;

Decoded<UpdateThemeArgs> decode_update_theme(const CallArgs& call) {
  ArgReader r(command_name(Command::kUpdateTheme), call);
  UpdateThemeArgs a;
  if (r.text("theme", a.theme)) return a;
  return r.error();
}

Decoded<MainCreateArgs> decode_main_create(const CallArgs& call) {
  ArgReader r(command_name(Command::kMainCreate), call);
  MainCreateArgs a;
  if (r.text("ua", a.ua)) return a;
  return r.error();
}

Decoded<ErrorOpenArgs> decode_error_open(const CallArgs& call) {
  ArgReader r(command_name(Command::kErrorOpen), call);
  ErrorOpenArgs a;
  // The && chain stops at the first read that fails, so r.error() is taken with no later read in
  // between. Keys are the caller's spelling: "buttonLabel" fills button_label.
  if (r.text("title", a.title) && r.text("body", a.body) && r.text("buttonLabel", a.button_label)) {
    return a;
  }
  return r.error();
}

Decoded<GnbAccountOpenArgs> decode_gnb_account_open(const CallArgs& call) {
  ArgReader r(command_name(Command::kGnbAccountOpen), call);
  GnbAccountOpenArgs a;
  if (r.text("name", a.name) && r.text("email", a.email) && r.text("theme", a.theme) &&
      r.boolean("isNew", a.is_new)) {
    return a;
  }
  return r.error();
}

Decoded<WindowOpenArgs> decode_window_open(const CallArgs& call) {
  ArgReader r(command_name(Command::kWindowOpen), call);
  WindowOpenArgs a;
  // Sizes are not range-checked here; fit_extent bounds them when the popup is built.
  if (r.text("url", a.url) && r.text("title", a.title) && r.number("width", a.width) &&
      r.number("height", a.height) && r.text("script", a.script)) {
    return a;
  }
  return r.error();
}

Decoded<LicenseOpenArgs> decode_license_open(const CallArgs& call) {
  ArgReader r(command_name(Command::kLicenseOpen), call);
  LicenseOpenArgs a;
  if (r.text("os", a.os)) return a;
  return r.error();
}

}  // namespace app
