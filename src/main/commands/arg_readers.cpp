/*
 * Turns single JSON values into the C++ types that command arguments need, and words the refusal
 * when a value does not fit. The readers check the JSON type before converting, write the out
 * parameter only on success and otherwise return the reason. ArgReader::fail then adds the key and
 * the command to that reason.
 */
#include "main/commands/arg_readers.hpp"

#include <charconv>
#include <utility>

namespace app::arg_readers {
namespace {

using nlohmann::json;

std::string quoted(const std::string& text) {
  // The replace handler is needed because the default one throws on invalid UTF-8, and a refusal
  // has to be worded for such a string too.
  return json(text).dump(-1, ' ', false, json::error_handler_t::replace);
}

// Floating-point numbers keep a fraction or an exponent in their description, so that 300.0
// does not read like the integer 300 in a refusal.
std::string float_text(double value) {
  std::array<char, 32> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  std::string text(buffer.data(), result.ptr);
  // 300.0 converts to 300 and gets its fraction back here; 1e+300 is left alone for its e, and the
  // n keeps inf and nan from gaining a fraction.
  if (text.find_first_of(".en") == std::string::npos) text += ".0";
  return text;
}

// What was found, for a refusal of invalid type.
std::string describe(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case json::value_t::number_float:
      return "floating point `" + float_text(value.get<double>()) + "`";
    case json::value_t::string:
      return "string " + quoted(value.get_ref<const std::string&>());
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    case json::value_t::binary:
      return "byte array";
    case json::value_t::discarded:
      break;
  }
  return "nothing";
}

// The JSON reader keeps integers apart from floating-point numbers, whole or not.
template <class Int>
Reason read_int(const json& value, Int& out, std::string_view expected) {
  const auto out_of_range = [&](const auto n) {
    return "invalid value: integer `" + std::to_string(n) + "`, expected " + std::string(expected);
  };
  // Unsigned goes first because is_number_integer is also true for unsigned values, and reading
  // one above the int64 maximum as int64 would change it. For u32, 4294967296 is refused in this
  // branch and -1 in the signed one.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (!std::in_range<Int>(n)) return out_of_range(n);
    out = static_cast<Int>(n);
    return std::nullopt;
  }
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    if (!std::in_range<Int>(n)) return out_of_range(n);
    out = static_cast<Int>(n);
    return std::nullopt;
  }
  return invalid_type(value, expected);
}

}  // namespace

std::string invalid_type(const json& value, std::string_view expected) {
  return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

Reason read_text(const json& value, std::string& out) {
  if (!value.is_string()) return invalid_type(value, "a string");
  out = value.get<std::string>();
  return std::nullopt;
}

Reason read_bool(const json& value, bool& out) {
  if (!value.is_boolean()) return invalid_type(value, "a boolean");
  out = value.get<bool>();
  return std::nullopt;
}

Reason read_f64(const json& value, double& out) {
  // Integers pass as well, so 3 is read as 3.0.
  if (!value.is_number()) return invalid_type(value, "f64");
  out = value.get<double>();
  return std::nullopt;
}

Reason read_i32(const json& value, std::int32_t& out) {
  return read_int(value, out, "i32");
}
Reason read_u32(const json& value, std::uint32_t& out) {
  return read_int(value, out, "u32");
}

bool ArgReader::fail(std::string_view key, const std::string& reason) {
  // A non-empty error_ is what makes every later take fail at once.
  error_ = "invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
           "`: " + reason;
  return false;
}

}  // namespace app::arg_readers
