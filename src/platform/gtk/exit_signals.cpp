// Session signals as exit requests that cannot be held back, through GLib's signal sources: the
// signal handler only wakes the main loop, and everything else runs there.
#include "platform/exit_signals.hpp"

#include <glib-unix.h>

#include <csignal>
#include <memory>

namespace platform {

namespace {

constexpr int kSignalExitCode = 0;

struct SignalWatch {
  App& app;
  RunEventHandler on_run_event;
};
using SharedWatch = std::shared_ptr<SignalWatch>;

gboolean end_program(gpointer data) {
  const SignalWatch& watch = **static_cast<SharedWatch*>(data);
  RunEvent event{RunEventKind::ExitRequested, kSignalExitCode, nullptr};
  if (watch.on_run_event) watch.on_run_event(watch.app, event);
  watch.app.exit_now(kSignalExitCode);
  return G_SOURCE_CONTINUE;
}

}  // namespace

void end_on_session_signals(App& app, RunEventHandler on_run_event) {
  auto watch = std::make_shared<SignalWatch>(app, std::move(on_run_event));
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    // Each source keeps the watch alive for as long as it exists.
    g_unix_signal_add_full(G_PRIORITY_HIGH, signal, end_program, new SharedWatch(watch),
                           [](gpointer data) { delete static_cast<SharedWatch*>(data); });
  }
}

}  // namespace platform
