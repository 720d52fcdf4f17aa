#pragma once
// Crash reporting: the program's own small client of the Sentry envelope protocol. Every report is
// posted synchronously to the crash-report tunnel on the update host; nothing is queued or retried.

#include <string>
#include <string_view>

namespace sentry_util {

struct CrashReportingOptions {
  std::string tunnel_url;   // update host + "/sentry"
  std::string release;      // "<package>@<version>"
  std::string environment;  // "real"
  std::string data_dir;     // where a fatal signal leaves its record for the next start
  long timeout_seconds = 30;
  std::string extra_ca_file;  // an extra CA certificate the build trusts besides the system ones
  bool debug_output = true;   // a few "[sentry] ..." lines on standard error
};

// Creates the blocking HTTP client and the global scope (tag isApp "true"), then installs the
// terminate hook and the fatal signal handlers. Returns false if the HTTP client cannot be created.
bool start_crash_reporting(const CrashReportingOptions& options);

// Puts back the terminate hook and signal actions that start replaced and forgets the client;
// later reports do nothing. The program itself never stops crash reporting.
void stop_crash_reporting();

// An error-level event, posted on the calling thread before this returns. Does nothing before
// start_crash_reporting has succeeded.
void report_error_message(std::string_view message);

// A broken internal invariant: reports a fatal event with the calling thread's stack, then ends
// the process with exit code 1.
[[noreturn]] void fatal_invariant(std::string_view what);

// Takes the record that a fatal signal left in the data folder in an earlier run, removes it and
// posts it as a fatal event from a detached thread, so the caller never waits on the network.
void send_pending_signal_report();

// The tunnel's URL on the given update host.
std::string tunnel_url_for(std::string_view update_server);

}  // namespace sentry_util
