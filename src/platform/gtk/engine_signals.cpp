// The engine's script runtime installs its signal handlers when its first context is made.
#include "platform/engine_signals.hpp"

#include <jsc/jsc.h>

#include "platform/glib_owned.hpp"

namespace platform {

void install_engine_signal_handlers() {
  // Only its making matters; it is dropped at once.
  const glib::Owned<JSCContext> context(jsc_context_new());
}

}  // namespace platform
