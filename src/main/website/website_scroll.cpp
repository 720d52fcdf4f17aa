// The translated page's scrolling applied to the original page, one way.
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "events/event_forms.hpp"
#include "main/website/website_windows.hpp"
#include "utils/program_files.hpp"
#include "window_labels.hpp"

namespace app {

namespace {
// Two numbers and their keys; anything much longer is not a scroll record and is not parsed.
constexpr std::size_t kMaxScrollPayload = 1024;
}  // namespace

std::string scroll_amount_text(float value) {
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  if (std::isnan(value)) return "NaN";
  // Fixed notation of a float is at most 39 digits before the point and 45 after it.
  char text[96];
  const auto [end, error] =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  if (error != std::errc()) return "0";
  return std::string(text, end);
}

std::optional<std::string> scroll_script_args(std::string_view payload) {
  if (payload.size() > kMaxScrollPayload) return std::nullopt;
  auto scroll = events::read_scroll_event(payload);
  if (!scroll) return std::nullopt;
  return nlohmann::json{{"x", scroll_amount_text(scroll->scroll_x)},
                        {"y", scroll_amount_text(scroll->scroll_y)}}
      .dump();
}

void scroll_original(platform::App& app, std::string_view payload) {
  auto args = scroll_script_args(payload);
  if (!args) return;
  app.run_on_main_sync([&] {
    if (auto original = app.get_window(labels::kOriginal))
      original->run_script(utils::program_script("website_scroll.js"), *args);
  });
}

// The translated page's scrolling, applied to the original page.
void on_scroll_event(platform::App& app, const std::string& payload_json) {
  scroll_original(app, payload_json);
}

}  // namespace app
