/*
 * Builds the JSON of an error event and wraps it in the envelope it travels in. event_payload
 * joins an event with the scope and the loaded modules, and leaves out the message, exception or
 * module list when there is none. It copies the event's id and timestamp unchecked; new_event_id
 * and the rfc3339 functions make strings fit for them. event_envelope takes the payload as
 * finished text, so the JSON has to go through a dump such as to_wire_json first.
 */
#include "sentry_util/event.hpp"

#include <sys/random.h>

#include <array>
#include <cstdio>
#include <random>

namespace sentry_util {
namespace {

std::string hex_address(std::uintptr_t value) {
  // Room for "0x", two digits per byte and the terminator: 19 characters for an 8-byte address.
  char text[2 + 2 * sizeof(value) + 1];
  std::snprintf(text, sizeof text, "0x%jx", static_cast<std::uintmax_t>(value));
  return text;
}

std::array<unsigned char, 16> random_bytes() {
  std::array<unsigned char, 16> bytes{};
  // A failed or short read is not used in part: all 16 bytes are then drawn afresh from
  // random_device.
  if (getrandom(bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size())) return bytes;
  std::random_device device;
  for (auto& byte : bytes) byte = static_cast<unsigned char>(device());
  return bytes;
}

Json frame_json(const StackFrame& frame) {
  Json out = Json::object();
  if (!frame.function.empty()) out["function"] = frame.function;
  if (!frame.package.empty()) out["package"] = frame.package;
  out["instruction_addr"] = hex_address(frame.instruction_addr);
  // Zero stands for an unknown image and is left out; the instruction address is written even when
  // zero.
  if (frame.image_addr != 0) out["image_addr"] = hex_address(frame.image_addr);
  out["in_app"] = frame.in_app;
  return out;
}

Json exception_json(const ExceptionInfo& info) {
  Json mechanism = {{"type", info.mechanism}, {"handled", false}};
  if (!info.mechanism_meta.is_null()) mechanism["meta"] = info.mechanism_meta;
  Json value = {{"type", info.type}, {"value", info.value}, {"mechanism", mechanism}};
  if (!info.frames.empty()) {
    // The protocol lists frames from the outermost caller to the failing frame.
    Json frames = Json::array();
    for (auto it = info.frames.rbegin(); it != info.frames.rend(); ++it) {
      frames.push_back(frame_json(*it));
    }
    value["stacktrace"] = {{"frames", frames}};
  }
  return {{"values", Json::array({value})}};
}

Json image_json(const ModuleImage& image) {
  Json out = {{"type", "elf"}, {"code_file", image.code_file}};
  if (!image.build_id_hex.empty()) {
    out["code_id"] = image.build_id_hex;
    out["debug_id"] = debug_id_from_build_id(image.build_id_hex);
  }
  out["image_addr"] = hex_address(image.image_addr);
  out["image_size"] = image.image_size;
  return out;
}

}  // namespace

// The id is 32 lower-case hex digits without dashes; the two fixed fields make the 13th digit 4
// and the 17th one of 8, 9, a or b.
std::string new_event_id() {
  auto bytes = random_bytes();
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  std::string id;
  id.reserve(32);
  for (unsigned char byte : bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    id.push_back(kDigits[byte >> 4]);
    id.push_back(kDigits[byte & 0x0f]);
  }
  return id;
}

std::string rfc3339_utc(std::timespec when) {
  std::tm parts{};
  gmtime_r(&when.tv_sec, &parts);
  // Cuts to whole microseconds without rounding, so 1999 ns gives .000001; nanoseconds out of
  // range count as 0, which keeps the fraction at six digits.
  const long micros = when.tv_nsec >= 0 && when.tv_nsec < 1000000000 ? when.tv_nsec / 1000 : 0;
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06ldZ", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, micros);
  return text;
}

std::string rfc3339_now() {
  std::timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return rfc3339_utc(now);
}

// Uses the first 16 bytes of the build id, padded with zeros when shorter:
// 00112233445566778899aabbccddeeff becomes 33221100-5544-7766-8899-aabbccddeeff.
std::string debug_id_from_build_id(std::string_view build_id_hex) {
  std::string digits(build_id_hex.substr(0, 32));
  digits.resize(32, '0');
  // Byte-swap the first three fields (4, 2 and 2 bytes), as a little-endian GUID is read.
  auto swapped = [&](std::size_t begin, std::size_t bytes) {
    std::string out;
    for (std::size_t i = bytes; i-- > 0;) out += digits.substr(begin + 2 * i, 2);
    return out;
  };
  return swapped(0, 4) + "-" + swapped(8, 2) + "-" + swapped(12, 2) + "-" + digits.substr(16, 4) +
         "-" + digits.substr(20, 12);
}

Json event_payload(const Event& event, const Scope& scope,
                   const std::vector<ModuleImage>& modules) {
  Json out = Json::object();
  out["event_id"] = event.event_id;
  out["timestamp"] = event.timestamp;
  out["platform"] = "native";
  out["level"] = event.level;
  // A release set on the event itself wins over the scope's.
  out["release"] = event.release.value_or(scope.release);
  out["environment"] = scope.environment;
  if (event.message) out["message"] = {{"formatted", *event.message}};
  if (event.exception) out["exception"] = exception_json(*event.exception);
  Json tags = Json::object();
  for (const auto& [key, value] : scope.tags) tags[key] = value;
  out["tags"] = tags;
  out["contexts"] = scope.contexts;
  if (!modules.empty()) {
    Json images = Json::array();
    for (const auto& image : modules) images.push_back(image_json(image));
    out["debug_meta"] = {{"images", images}};
  }
  return out;
}

std::string to_wire_json(const Json& value) {
  // Invalid UTF-8 is replaced, since the default handler would throw and lose the whole event. The
  // indent of -1 keeps the output on one line, which the envelope's headers depend on.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string event_envelope(std::string_view event_id, std::string_view payload) {
  Json header = Json::object();
  if (!event_id.empty()) header["event_id"] = event_id;
  // The length counts the payload's bytes without the newline added after it: 2 for "{}".
  Json item = {{"type", "event"}, {"length", payload.size()}};
  std::string out = to_wire_json(header);
  out += '\n';
  out += to_wire_json(item);
  out += '\n';
  out += payload;
  out += '\n';
  return out;
}

}  // namespace sentry_util
