/*
 * Words the faults the framework hands over and sends them to the crash report or, for scripts in
 * test builds, to the trace. Text from outside passes through one_line first, so a fault stays one
 * line of bounded length. The refusal message asks event_payload_bound again, and so names the
 * bound a test build may have been given.
 */
#include "main/startup/framework_faults.hpp"

#include <charconv>
#include <cstdlib>

#include "build_settings.hpp"
#include "platform/bridge.hpp"
#include "sentry_util/sentry_util.hpp"
#include "utils/trace_lines.hpp"

namespace app {

namespace {

// An engine message may quote the page's own text: enough of it to know the fault.
constexpr std::size_t kMaxErrorText = 300;

// The limit counts bytes, not characters; a cut line has "..." on top of it, so 300 gives at most
// 303.
std::string one_line(std::string_view text, std::size_t limit) {
  std::string line;
  for (const char c : text.substr(0, limit)) {
    const auto byte = static_cast<unsigned char>(c);
    line += byte < 0x20 || byte == 0x7f ? ' ' : c;
  }
  // Not into the middle of a character.
  if (text.size() > limit) {
    // Drops the trailing continuation bytes, then the lead byte they belonged to. If byte 300 is
    // the first half of a two-byte character, 299 bytes remain; a multi-byte character that ends
    // exactly at the limit goes too.
    while (!line.empty() && (static_cast<unsigned char>(line.back()) & 0xc0) == 0x80)
      line.pop_back();
    if (!line.empty() && static_cast<unsigned char>(line.back()) >= 0xc0) line.pop_back();
    line += "...";
  }
  return line;
}

}  // namespace

std::size_t event_payload_bound() {
  if (!build_settings::kTraceCalls) return platform::kMaxEventPayload;
  const char* asked = std::getenv("TAROVA_TEST_EVENT_PAYLOAD_MAX");
  if (asked == nullptr) return platform::kMaxEventPayload;
  const std::string_view text(asked);
  std::size_t bytes = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), bytes);
  // The whole text must be a number that fits: "12k", "-5", "0" and an overflowing value all leave
  // the normal bound in place.
  if (error != std::errc() || end != text.data() + text.size() || bytes == 0)
    return platform::kMaxEventPayload;
  return bytes;
}

std::string refused_event_message(std::string_view event, std::size_t size) {
  return "[event] " + one_line(event, kMaxErrorText) + " not sent: its payload of " +
         std::to_string(size) + " bytes is over the bound of " +
         std::to_string(event_payload_bound());
}

void report_refused_event(std::string_view event, std::size_t size) {
  sentry_util::report_error_message(refused_event_message(event, size));
}

std::string script_failure_message(std::string_view label, std::string_view error) {
  return "[run_script] " + std::string(label) + ": " + one_line(error, kMaxErrorText);
}

void report_script_failure(const std::string& label, const std::string& error) {
  if (build_settings::kTraceCalls)
    utils::trace::write(utils::trace::script_failure_line(label, one_line(error, kMaxErrorText)));
  else
    sentry_util::report_error_message(script_failure_message(label, error));
}

}  // namespace app
