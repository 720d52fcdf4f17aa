// The failures of the test command; see test_commands.hpp.
#include "main/commands/test_commands.hpp"

#include <nlohmann/json.hpp>
#include <string>

#include "permissions.hpp"
#include "platform/bounded_json.hpp"
#include "platform/threads.hpp"

namespace app {
namespace {

// The volatile pointer hides the null from the optimizer and the volatile target keeps the write,
// so the fault really happens at run time.
[[gnu::noinline]] void write_through_null() {
  volatile int* volatile target = nullptr;
  *target = 1;
}

// Each frame keeps a kilobyte alive across the call, so the recursion cannot become a loop.
[[gnu::noinline]] int descend(const volatile bool& stop, int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (stop) return frame[0];
  return descend(stop, depth + 1) + frame[0];
}

void overflow_stack() {
  // Being volatile, the flag is read afresh in each frame, so the compiler cannot assume that the
  // recursion has no end.
  static const volatile bool kNever = false;
  descend(kNever, 0);
}

}  // namespace

bool invoke_test_command(platform::App&, const platform::InvocationPtr& invocation) {
  if (invocation->command() != config::kTestFaultCommand) return false;
  const auto args = platform::parse_page_json(invocation->args_json());
  // Arguments that are not an object, or whose "kind" is missing or not a string, give an empty
  // kind and end in the rejection below.
  const std::string kind =
      args.is_object() && args.contains("kind") && args["kind"].is_string() ? args["kind"] : "";
  if (kind == "null-main") {
    // Runs on the calling thread, so the fault strikes before the call is answered.
    write_through_null();
  } else if (kind == "null-worker") {
    platform::start_thread(write_through_null).detach();
  } else if (kind == "stack-overflow-worker") {
    platform::start_thread(overflow_stack).detach();
  } else {
    invocation->reject(nlohmann::json("unknown fault kind").dump());
    return true;
  }
  // For the worker kinds this answer races with the fault, so the page may not receive it.
  invocation->resolve("null");
  return true;
}

}  // namespace app
