// Windows kept on the origin of their first page, and the user's browser that takes the addresses
// they may not show.
#include <cstdio>

#include "gtk/backend.hpp"
#include "platform/origin.hpp"
#include "platform/text.hpp"

namespace platform::gtk {

void open_in_browser(const std::string& url) {
  if (!starts_with(url, "http://") && !starts_with(url, "https://")) return;
  g_app_info_launch_default_for_uri(url.c_str(), nullptr, nullptr);
}

// Decided on the response rather than the navigation: only a response tells the main frame's
// document from a frame's, and it comes after every redirect, so neither a frame of the page nor a
// redirect of the first address gets past it.
bool refused_off_origin(const WindowRec& rec, WebKitResponsePolicyDecision* decision) {
  if (rec.confined_origin.empty()) return false;
  if (!webkit_response_policy_decision_is_main_frame_main_resource(decision)) return false;
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  const char* uri = response ? webkit_uri_response_get_uri(response) : nullptr;
  const std::string url = uri ? uri : "";
  // A document without an origin (data:, about:) is on none.
  const auto here = origin_of_url(url);
  const auto home = parse_origin(rec.confined_origin);
  if (here && home && same_origin(*here, *home)) return false;
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  std::fprintf(stderr, "=> navigation of %s off %s: to the browser\n", rec.label.c_str(),
               rec.confined_origin.c_str());
  open_in_browser(url);
  return true;
}

}  // namespace platform::gtk
