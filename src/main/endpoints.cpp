/*
 * Hands out the web origin and update host fixed in build settings.
 */
#include "main/endpoints.hpp"

#include "build_settings.hpp"

namespace app {
std::string web_server_url() {
  return build_settings::kWebOrigin;
}
std::string get_update_server() {
  return build_settings::kUpdateHost;
}
}  // namespace app
