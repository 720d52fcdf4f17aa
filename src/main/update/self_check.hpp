#pragma once
// What an installed version of this program must hold, and the self-check by which the updater
// sees that a staged version starts before it is switched to: `tarova-didi --version` prints the
// program's version as one line and ends, before anything else of the program starts (crash
// reporting, the single-instance lock, the store, the display), so that it never reaches or
// waits for a running instance.
#include <string_view>

#include "platform/updater.hpp"

namespace app {

inline constexpr std::string_view kSelfCheckOption = "--version";

// Whether the command line asks for the self-check alone.
bool is_self_check(int argc, char** argv);

// Prints the version; the exit code.
int answer_self_check();

// The program, its web extension and its language tables, and the self-check.
platform::updater::VersionCheck installed_version_check();

}  // namespace app
