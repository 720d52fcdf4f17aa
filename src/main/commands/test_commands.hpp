#pragma once
// Test builds only (compiled in when TAROVA_PAGE_CONSOLE is on): the command "test_fault", which
// makes the program fail on purpose, so that the e2e tests can check that every kind of failure
// ends the process and is reported at the next start.
//
//   test_fault {kind: "null-main"}            writes through a null pointer on the main thread
//   test_fault {kind: "null-worker"}          the same on a thread the program starts
//   test_fault {kind: "stack-overflow-worker"} overflows the stack of a thread the program starts

#include "platform/app.hpp"

namespace app {

// True when the invocation was the test command (answered or not), false for any other command.
bool invoke_test_command(platform::App& app, const platform::InvocationPtr& invocation);

}  // namespace app
