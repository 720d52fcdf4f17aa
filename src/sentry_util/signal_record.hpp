#pragma once
// A fatal signal cannot be reported from its handler (no allocation, locks or network there), so
// the handler writes a small text record with async-signal-safe calls only, and the next start
// turns it into a fatal event.
//
// Record lines: "signal-record 1", "signal N", "code N", "address 0x..", "pc 0x..",
// "time SECONDS NANOSECONDS", "release TEXT", "exe PATH", one "frame 0x.." per stack address
// (innermost first), and "map LINE" for each executable mapping of /proc/self/maps.

#include <csignal>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sentry_util/event.hpp"

namespace sentry_util {

// Fixes where the handler writes and what it writes besides the crash itself. Called at start,
// before the handlers are installed; false when a text does not fit the handler's buffers.
bool prepare_signal_record(const std::string& path, const std::string& release,
                           const std::string& exe);

// Async-signal-safe: writes the record for a signal now being handled. `context` is the handler's
// third argument (may be null).
void write_signal_record(int signal_number, const siginfo_t* info, const void* context) noexcept;

struct MappedRange {
  std::uintptr_t start = 0;
  std::uintptr_t end = 0;
  std::uintptr_t offset = 0;
  std::string path;
};

struct SignalRecord {
  int signal_number = 0;
  int code = 0;
  std::uintptr_t address = 0;
  std::uintptr_t pc = 0;
  std::timespec time{};
  std::string release;
  std::string exe;
  std::vector<std::uintptr_t> frames;
  std::vector<MappedRange> maps;
};

// nullopt when the text is not a record (no valid signal line).
std::optional<SignalRecord> parse_signal_record(std::string_view text);

// The objects of the crashed process, its executable first, from the record's mappings.
std::vector<ModuleImage> modules_of_record(const SignalRecord& record);

std::string signal_name(int signal_number);

// The fatal event for the record; its frames are attributed to `modules`.
Event signal_event(const SignalRecord& record, const std::vector<ModuleImage>& modules);

}  // namespace sentry_util
