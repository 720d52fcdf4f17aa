#pragma once
// Click logs go to the service page in the main window, which passes them on; the native side and
// the local pages never talk to the service for this themselves.
#include <string>
#include <string_view>

#include "platform/app.hpp"

namespace utils {

inline constexpr std::string_view kLogClickEvent = "onLogClick";

// ksc: "desktop" for the client's own menus, gesture and pages, "web" for the website-language
// picker; area: the click area code ("mau.text").
struct LogClickEvent {
  std::string ksc;
  std::string area;
};

struct EventArgs {
  std::string event;
  std::string payload_json;
};

// {"ksc":...,"area":...}: these two members in this order, without white space.
std::string log_click_json(const LogClickEvent& click);
// The event that carries `click`: "onLogClick" with its JSON form.
EventArgs log_click_args(const LogClickEvent& click);

// Sends the click to the window "main" only; dropped when there is no main window or the delivery
// fails. Never fails; callable on any thread (the delivery runs on the main loop, in call order).
void emit_log_click(platform::App& app, std::string_view ksc, std::string_view area);

// The same for a caller on the main thread whose own sends come before or after the click: it is
// sent at once, so the page sees the events in the order they were made.
void emit_log_click_now(platform::App& app, std::string_view ksc, std::string_view area);

}  // namespace utils
