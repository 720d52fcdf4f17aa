#pragma once
// A broken internal invariant (a file of the installation missing, a constant that must parse not
// parsing) ends the process at once: there is no sane way to go on.
#include <string_view>

namespace utils {

// Reports `what` and ends the process with status 1; never returns.
[[noreturn]] void broken_invariant(std::string_view what);

}  // namespace utils
