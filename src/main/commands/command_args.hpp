#pragma once
// The program's commands as pages call them: the arguments of each as a struct, and their
// decoding from the JSON object of a call. Each group's own file holds its commands' structs and
// decoders; this one joins them. Decoding takes the arguments in the order of each command's
// table and stops at the first that fails; the refusal text names the key, the command and the
// reason, and goes back to the page as the invalid-arguments error.
#include <variant>

#include "capture/capture_args.hpp"
#include "main/commands/call_args.hpp"
#include "main/commands/command_names.hpp"
#include "main/commands/logging_args.hpp"
#include "main/files/save_file_args.hpp"
#include "main/gesture/clipboard_text_args.hpp"
#include "main/menus/open_browser_args.hpp"
#include "main/website/website_args.hpp"
#include "main/windows/window_args.hpp"

namespace app {

// Commands without arguments share NoArgs and never look at the call, so they run whatever it
// carries.
struct NoArgs {};

using CommandArgs =
    std::variant<NoArgs, UpdateThemeArgs, MainCreateArgs, WebsiteTranslationCreateArgs,
                 WebsiteTranslationResizeArgs, WebsiteTranslationReloadArgs,
                 WebsiteTranslationTranslateArgs, ErrorOpenArgs, GnbAccountOpenArgs,
                 WebsiteTranslationLanguageOpenArgs, WebsiteTranslationLanguageSelectArgs,
                 CaptureArgs, BrowserOpenArgs, SendLogClickArgs, SaveFileArgs, WindowOpenArgs,
                 LicenseOpenArgs, MiniModeOffArgs>;

// Any command's arguments: the alternative is the command's own struct, NoArgs for those
// without arguments.
Decoded<CommandArgs> decode_args(Command command, const CallArgs& call);

}  // namespace app
