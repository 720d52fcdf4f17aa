#include "main/menus/open_browser.hpp"

#include "platform/core/url.hpp"
#include "sentry_util/sentry_util.hpp"

namespace app {

namespace {
std::string failure_text(std::string_view url, std::string_view why) {
  return "open_browser error => " + std::string(url) + " (" + std::string(why) + ")";
}
}  // namespace

std::optional<std::string> open_browser_failure(const std::string& url,
                                                const platform::UriLauncher& launch) {
  auto parsed = platform::Url::parse(url);
  if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https"))
    return failure_text(url, "not a web address");
  if (auto error = launch(parsed->href())) return failure_text(url, *error);
  return std::nullopt;
}

void open_browser(const std::string& url) {
  if (auto failure = open_browser_failure(url)) sentry_util::report_error_message(*failure);
}

}  // namespace app
