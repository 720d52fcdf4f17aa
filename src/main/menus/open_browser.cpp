#include "main/menus/open_browser.hpp"

#include "platform/url.hpp"
#include "sentry_util/sentry_util.hpp"

namespace app {

namespace {
std::string failure_text(std::string_view url, std::string_view why) {
  return "open_browser error => " + std::string(url) + " (" + std::string(why) + ")";
}

// Mail and telephone links go to the desktop's handler of their scheme, like web addresses to the
// browser; any other scheme could start a program the user never meant to run.
bool desktop_opens(const platform::Url& url) {
  const std::string& scheme = url.scheme();
  if (scheme == "http" || scheme == "https") return true;
  return (scheme == "mailto" || scheme == "tel") && !url.pathname().empty();
}
}  // namespace

std::optional<std::string> open_browser_failure(const std::string& url,
                                                const platform::UriLauncher& launch) {
  auto parsed = platform::Url::parse(url);
  if (!parsed || !desktop_opens(*parsed)) return failure_text(url, "not a web address");
  if (auto error = launch(parsed->href())) return failure_text(url, *error);
  return std::nullopt;
}

void open_browser(const std::string& url) {
  if (auto failure = open_browser_failure(url)) sentry_util::report_error_message(*failure);
}

}  // namespace app
