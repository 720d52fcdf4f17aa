/*
 * Reads the browser command's one argument; a failed read returns the reader's error instead of a
 * half-filled struct.
 */
#include "main/menus/open_browser_args.hpp"

#include "main/commands/arg_readers.hpp"
#include "main/commands/command_names.hpp"

namespace app {

Decoded<BrowserOpenArgs> decode_browser_open(const CallArgs& call) {
  arg_readers::ArgReader r(command_name(Command::kBrowserOpen), call);
  BrowserOpenArgs a;
  if (r.text("url", a.url)) return a;
  return r.error();
}

}  // namespace app
