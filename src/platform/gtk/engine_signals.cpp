// The engine's script runtime installs its signal handlers when its first context is made.
#include "platform/engine_signals.hpp"

#include <jsc/jsc.h>

#include <memory>

namespace platform {

void install_engine_signal_handlers() {
  struct Unref {
    void operator()(JSCContext* context) const { g_object_unref(context); }
  };
  // Only its making matters; it is dropped at once.
  std::unique_ptr<JSCContext, Unref> context(jsc_context_new());
}

}  // namespace platform
