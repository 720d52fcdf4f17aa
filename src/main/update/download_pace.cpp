/*
 * Supplies the updater's download limits: the defaults, or, when call tracing is built in and the
 * environment gives a usable number, the defaults with another rate-floor window.
 */
#include "main/update/download_pace.hpp"

#include <charconv>
#include <cstdlib>
#include <string_view>

#include "build_settings.hpp"

namespace app {

namespace {

// A positive number of milliseconds, or 0.
long test_window_ms() {
  const char* asked = std::getenv("TAROVA_TEST_DOWNLOAD_WINDOW_MS");
  if (asked == nullptr) return 0;
  const std::string_view text(asked);
  long ms = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), ms);
  // The whole text must be a positive number: "500" gives 500, while "500ms", "-5", empty or
  // overflowing text gives 0.
  return error == std::errc() && end == text.data() + text.size() && ms > 0 ? ms : 0;
}

}  // namespace

platform::updater::DownloadPaceLimits download_pace() {
  platform::updater::DownloadPaceLimits pace;
  if (!build_settings::kTraceCalls) return pace;
  if (const long ms = test_window_ms(); ms > 0) pace.floor_window = std::chrono::milliseconds(ms);
  return pace;
}

}  // namespace app
