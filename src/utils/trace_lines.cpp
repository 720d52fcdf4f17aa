/*
 * Formats trace lines and writes them to standard error. The line functions only build text
 * through joined, without a line end; write adds that and does the output.
 */
#include "utils/trace_lines.hpp"

#include <cstdio>

namespace utils::trace {

namespace {

// Words are joined by single spaces and not escaped: "step" with "main", "shown" and "12.5" gives
// "=> step main shown 12.5".
std::string joined(std::string_view kind, std::initializer_list<std::string_view> words) {
  std::string line = "=> ";
  line += kind;
  for (auto word : words) {
    line += ' ';
    line += word;
  }
  return line;
}

}  // namespace

std::string call_line(std::string_view label, std::string_view origin, std::string_view command,
                      bool admitted) {
  // The "-" holds the origin's place, so an empty one does not leave two spaces in a row.
  return joined("call",
                {label, origin.empty() ? "-" : origin, command, admitted ? "admitted" : "refused"});
}

std::string native_listener_line(std::string_view event) {
  return joined("native listener", {event});
}

std::string load_failure_line(std::string_view label, std::string_view failed_url) {
  return joined("load failure", {label, failed_url.empty() ? "gone" : failed_url});
}

std::string step_line(std::string_view label, std::string_view step, double wall_clock_ms) {
  char ms[64];
  // Rounds to one decimal, so 12.34 becomes "12.3"; snprintf cuts text that would overrun the
  // buffer.
  std::snprintf(ms, sizeof ms, "%.1f", wall_clock_ms);
  return joined("step", {label, step, ms});
}

std::string menu_line(std::string_view label, std::string_view menu_json) {
  return joined("menu", {label, menu_json});
}

std::string script_failure_line(std::string_view label, std::string_view message) {
  return joined("script failure", {label, message});
}

void write(std::string_view line) {
  std::string text(line);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace utils::trace
