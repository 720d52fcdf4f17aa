#include "platform/bridge.hpp"

#include <nlohmann/json.hpp>

#include "build_settings.hpp"

namespace platform {

namespace {

bool is_trusted_origin(std::string_view origin) {
  return origin == "app://localhost" || origin == build_settings::kWebOrigin ||
         origin == build_settings::kAccountHost || origin == build_settings::kUpdateHost;
}

}  // namespace

// Until the full permission table lands: local pages and the service's origins may call, others
// get nothing.
bool admit_call(const Caller& caller, std::string_view, const std::string&) {
  return is_trusted_origin(caller.origin);
}

bool admit_delivery(std::string_view, std::string_view origin, std::string_view) {
  return is_trusted_origin(origin);
}

}  // namespace platform
