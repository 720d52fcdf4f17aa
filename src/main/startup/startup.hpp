#pragma once

namespace app {
// The program's main function: prepares the process, builds the context, registers the services
// and runs the event loop. Returns the exit code when the loop ends.
int run_app(int argc, char** argv);
}  // namespace app
