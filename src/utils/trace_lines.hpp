#pragma once
// The lines that test builds write on standard error for the end-to-end tests and benches to read
// (tests/e2e/lib/trace_lines.mjs reads them back): each kind formatted here alone, so a reader and
// the writer cannot drift apart. Formats, each without the line end:
//   => call <label> <origin or -> <command> admitted|refused
//   => native listener <event>
//   => load failure <label> <failed URL or gone>
//   => step <label> <step> <wall-clock ms, one decimal>
//   => menu <label> <menu JSON or null>
//   => script failure <label> <the engine's message, on one line>
#include <string>
#include <string_view>

namespace utils::trace {

std::string call_line(std::string_view label, std::string_view origin, std::string_view command,
                      bool admitted);
std::string native_listener_line(std::string_view event);
// An empty `failed_url`: the page went away rather than failing to load.
std::string load_failure_line(std::string_view label, std::string_view failed_url);
std::string step_line(std::string_view label, std::string_view step, double wall_clock_ms);
std::string menu_line(std::string_view label, std::string_view menu_json);
std::string script_failure_line(std::string_view label, std::string_view message);

// `line` and its line end on standard error in one write, so lines from other threads never cut
// into it; flushed, as a reader may be waiting on it.
void write(std::string_view line);

}  // namespace utils::trace
