#pragma once
// Crash reporting: the program's own small client of the Sentry envelope protocol. A fatal
// failure is posted on the failing thread before the process ends; other reports are posted in
// order by one worker thread, so that no window waits on the tunnel. Nothing is retried.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "sentry_util/report_privacy.hpp"

namespace sentry_util {

// Reports waiting for the worker at most; a report that finds this many waiting is dropped.
inline constexpr std::size_t kMaxQueuedReports = 32;

struct CrashReportingOptions {
  std::string tunnel_url;   // update host + "/sentry"
  std::string release;      // "<package>@<version>"
  std::string environment;  // "real"
  std::string data_dir;     // where a fatal signal leaves its record for the next start
  // Named in no report: the program's objects are named inside the prefix, homes as "~".
  PrivateFolders private_folders;
  long timeout_seconds = 30;
  std::string extra_ca_file;  // an extra CA certificate the build trusts besides the system ones
  bool debug_output = true;   // a few "[sentry] ..." lines on standard error
};

// Creates the blocking HTTP client and the global scope (tag isApp "true"), then installs the
// terminate hook and the fatal signal handlers. Returns false if the HTTP client cannot be created.
bool start_crash_reporting(const CrashReportingOptions& options);

// Another library may put handlers of its own for the fatal signals above ours, passing on to
// ours the signals that are not its own (the web engine does, and sets no SA_ONSTACK). A handler
// without SA_ONSTACK cannot run after a thread overflowed its stack, and so neither can ours that
// it calls: this sets SA_ONSTACK on every such handler above ours. Call it once they are in place.
void let_handlers_above_use_signal_stacks();

// Puts back the terminate hook and signal actions that start replaced and forgets the client;
// reports still waiting are dropped, one being posted is let finish (at most the time limit);
// later reports do nothing. The program itself never stops crash reporting.
void stop_crash_reporting();

// An error-level event, handed to the report worker; the caller does not wait for the post. Does
// nothing before start_crash_reporting has succeeded.
void report_error_message(std::string_view message);

// Waits at most `limit` until every report made so far has been posted (or has failed); true
// when none is left.
bool wait_for_reports(std::chrono::milliseconds limit);

// A broken internal invariant: reports a fatal event with the calling thread's stack (after the
// reports made before it, waiting a few seconds at most for them), then ends the process with
// exit code 1.
[[noreturn]] void fatal_invariant(std::string_view what);

// A failure that ends start-up (no thread for the context, no display, a window that cannot be
// built): reported and ended the same way, naming `what`. Before crash reporting has started it
// is only printed.
[[noreturn]] void fatal_start_failure(std::string_view what);

// Takes the record that a fatal signal left in the data folder in an earlier run, removes it and
// hands it to the report worker as a fatal event, so the caller never waits on the network.
void send_pending_signal_report();

// The tunnel's URL on the given update host.
std::string tunnel_url_for(std::string_view update_server);

}  // namespace sentry_util
