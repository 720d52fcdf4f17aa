#pragma once
// What the program does with the faults the framework tells it of: a script run in a page that
// failed, and an event the bus refused for its size. Neither would show anywhere else.
#include <cstddef>
#include <string>
#include <string_view>

namespace app {

// The bus's bound for one event's payload. Test builds take TAROVA_TEST_EVENT_PAYLOAD_MAX (bytes)
// when it holds a positive number, so that a refusal can be seen without a picture of 64 MiB;
// other builds never read the variable.
std::size_t event_payload_bound();

// The crash report's text of a refused event: its name and size, never its content.
std::string refused_event_message(std::string_view event, std::size_t size);
// Reports it (any thread).
void report_refused_event(std::string_view event, std::size_t size);

// The crash report's text of a failed script: the window and the engine's message, on one line
// and cut short.
std::string script_failure_message(std::string_view label, std::string_view error);
// A trace line in test builds, a crash report in others.
void report_script_failure(const std::string& label, const std::string& error);

}  // namespace app
