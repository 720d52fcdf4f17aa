#include "utils/invariant.hpp"

#include <cstdio>
#include <cstdlib>

namespace utils {

void broken_invariant(std::string_view what) {
  // Crash reporting records the message here once it is wired in; until then standard error is
  // the only record. No unwinding: nothing that depends on the broken state may run.
  std::fprintf(stderr, "broken invariant: %.*s\n", static_cast<int>(what.size()), what.data());
  std::fflush(stderr);
  std::_Exit(1);
}

}  // namespace utils
