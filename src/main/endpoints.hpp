#pragma once
#include <string>

namespace app {
// The service's web origin and update host: build settings, no trailing "/".
std::string web_server_url();
std::string get_update_server();
}  // namespace app
