#pragma once
// The arguments of the pages' command that opens the default browser, and their decoding.
#include <string>

#include "main/commands/call_args.hpp"

namespace app {

struct BrowserOpenArgs {
  std::string url;
};

Decoded<BrowserOpenArgs> decode_browser_open(const CallArgs& call);

}  // namespace app
