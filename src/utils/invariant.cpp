#include "utils/invariant.hpp"

#include "sentry_util/sentry_util.hpp"

namespace utils {

// Crash reporting records the message and ends the process at once: nothing that depends on the
// broken state may run.
void broken_invariant(std::string_view what) { sentry_util::fatal_invariant(what); }

}  // namespace utils
