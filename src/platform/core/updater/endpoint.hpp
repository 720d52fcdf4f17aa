#pragma once
// Where the updater asks and what it calls this system.

#include <string>
#include <string_view>

#include "platform/updater/result.hpp"

namespace platform::updater {

// What the endpoint's placeholders become, and the release document's platforms key.
struct Target {
  std::string os;    // "{{target}}": "linux"
  std::string arch;  // "{{arch}}": the processor as uname -m names it, e.g. "x86_64"

  std::string platform_key() const { return os + "-" + arch; }  // "linux-x86_64"
};

// This system, or kUnsupportedTarget for a processor that no package is built for.
Result<Target> host_target();
// The same decision for a given `uname -m` text.
Result<Target> linux_target_for_machine(std::string_view machine);

// Replaces every "{{target}}", "{{arch}}" and "{{current_version}}" in the endpoint template.
std::string fill_endpoint(std::string_view endpoint_template, const Target& target,
                          std::string_view current_version);

// An absolute http(s) URL with a host; plain http only when `allow_http` (development and test
// builds talking to a loopback service). Other schemes are always refused.
Status check_url(std::string_view url, bool allow_http);

}  // namespace platform::updater
