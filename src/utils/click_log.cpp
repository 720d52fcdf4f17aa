#include "utils/click_log.hpp"

#include <exception>
#include <nlohmann/json.hpp>

#include "window_labels.hpp"

namespace utils {

namespace {

void send_to_main(platform::App& app, const EventArgs& args) {
  if (!app.get_window(labels::kMain)) return;
  try {
    app.emit_to(labels::kMain, args.event, args.payload_json);
  } catch (const std::exception&) {
    // The main window is going away: the click is dropped, the caller is not affected.
  }
}
}  // namespace

std::string log_click_json(const LogClickEvent& click) {
  nlohmann::ordered_json payload = {{"ksc", click.ksc}, {"area", click.area}};
  // Page-supplied areas are passed on whatever they hold; bytes that are not UTF-8 cannot be JSON
  // and become U+FFFD rather than failing.
  return payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

EventArgs log_click_args(const LogClickEvent& click) {
  return {std::string(kLogClickEvent), log_click_json(click)};
}

void emit_log_click(platform::App& app, std::string_view ksc, std::string_view area) {
  EventArgs args = log_click_args({std::string(ksc), std::string(area)});
  // Windows belong to the main thread: the click is queued there, behind earlier clicks, from
  // whichever thread it comes.
  app.run_on_main([&app, args = std::move(args)] { send_to_main(app, args); });
}

void emit_log_click_now(platform::App& app, std::string_view ksc, std::string_view area) {
  send_to_main(app, log_click_args({std::string(ksc), std::string(area)}));
}

}  // namespace utils
