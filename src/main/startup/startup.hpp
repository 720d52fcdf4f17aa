#pragma once

namespace app {
// The program's main function: prepares the process, builds the context, registers the services
// and runs the event loop. Returns the exit code when the loop ends.
int run_app(int argc, char** argv);

// Ends the process with `code` once run_app has returned: what must outlive the loop (unsaved
// settings, crash reports under way for a moment) is finished, and then the process ends without
// running the libraries' static destructors, under which the threads nobody waits for would crash.
[[noreturn]] void end_process(int code);
}  // namespace app
