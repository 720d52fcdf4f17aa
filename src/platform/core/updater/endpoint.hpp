#pragma once
// Where the updater asks and what it calls this system.

#include <string>
#include <string_view>

#include "platform/updater.hpp"
#include "platform/updater/result.hpp"

namespace platform::updater {

// host_target() (platform/updater.hpp) for a given `uname -m` text.
Result<Target> linux_target_for_machine(std::string_view machine);

// Replaces every "{{target}}", "{{arch}}" and "{{current_version}}" in the endpoint template.
std::string fill_endpoint(std::string_view endpoint_template, const Target& target,
                          std::string_view current_version);

// An absolute http(s) URL with a host; plain http only when `allow_http` (development and test
// builds talking to a loopback service). Other schemes are always refused.
Status check_url(std::string_view url, bool allow_http);

// `url` as messages may name it: without its query and fragment, and without a user name and
// password, which are where an address carries a token.
std::string url_for_messages(std::string_view url);

}  // namespace platform::updater
