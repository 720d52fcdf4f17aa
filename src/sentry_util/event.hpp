#pragma once
// The event model and its wire forms: the event payload (JSON) and the envelope that carries it.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sentry_util {

using Json = nlohmann::ordered_json;

// One loaded ELF object, as the server needs it to symbolicate native frames.
struct ModuleImage {
  std::string code_file;
  std::string build_id_hex;  // empty when the object carries no GNU build id
  std::uintptr_t image_addr = 0;
  std::size_t image_size = 0;
};

struct StackFrame {
  std::uintptr_t instruction_addr = 0;
  std::string function;  // empty when no symbol is known
  std::string package;   // the object the address lies in; empty when unknown
  std::uintptr_t image_addr = 0;
  bool in_app = false;  // the program's own code (the main executable)
};

struct ExceptionInfo {
  std::string type;
  std::string value;
  std::string mechanism;           // how it was caught: "terminate", "invariant", "signalhandler"
  Json mechanism_meta;             // null, or the mechanism's "meta" object
  std::vector<StackFrame> frames;  // innermost first, as captured
};

struct Event {
  std::string event_id;   // 32 lower-case hex digits
  std::string timestamp;  // RFC 3339, UTC
  std::string level;      // "error", "fatal"
  std::optional<std::string> message;
  std::optional<ExceptionInfo> exception;
  std::optional<std::string> release;  // overrides the scope's (a report from an earlier run)
};

// What every event carries: fixed at start.
struct Scope {
  std::string release;
  std::string environment;
  std::map<std::string, std::string> tags;
  Json contexts = Json::object();
};

std::string new_event_id();
std::string rfc3339_utc(std::timespec when);
std::string rfc3339_now();

// The GUID-shaped debug id the server derives from an ELF build id: the first 16 bytes with the
// first three fields byte-swapped, zero-padded when the build id is shorter.
std::string debug_id_from_build_id(std::string_view build_id_hex);

Json event_payload(const Event& event, const Scope& scope, const std::vector<ModuleImage>& modules);

// Serialised JSON as UTF-8; text that is not valid UTF-8 is replaced, never thrown on.
std::string to_wire_json(const Json& value);

// A one-item envelope in the published wire form: a header line with the event id only, an item
// header line with the type and the payload's byte length, then the payload and a line break.
std::string event_envelope(std::string_view event_id, std::string_view payload);

}  // namespace sentry_util
