#pragma once
// What every command's decoder is made of: readers of the JSON values the commands take, records
// read by key or by position, and the reader that takes one command's arguments in the order of
// its table and stops at the first that fails. The refusal texts are what pages receive, so every
// decoder words them alike through these.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "main/commands/call_args.hpp"

namespace app::arg_readers {

using Reason = std::optional<std::string>;  // why a value does not fit; none when it does

std::string invalid_type(const nlohmann::json& value, std::string_view expected);

Reason read_text(const nlohmann::json& value, std::string& out);
Reason read_bool(const nlohmann::json& value, bool& out);
Reason read_f64(const nlohmann::json& value, double& out);
// Only numbers written without fraction and exponent are integers.
Reason read_i32(const nlohmann::json& value, std::int32_t& out);
Reason read_u32(const nlohmann::json& value, std::uint32_t& out);

template <class Record>
struct FieldSpec {
  std::string_view name;
  Reason (*read)(const nlohmann::json&, Record&);
};

template <class Record, std::size_t N>
struct RecordSpec {
  std::string_view description;
  std::string_view array_description;
  std::array<FieldSpec<Record>, N> fields;  // in declared order
};

// An object gives the fields by key, visited in the object's own order (byte order of the
// keys), an array by position; anything else is refused as a whole.
template <class Record, std::size_t N>
Reason read_record(const nlohmann::json& value, const RecordSpec<Record, N>& spec, Record& out) {
  if (value.is_object()) {
    std::array<bool, N> given{};
    for (auto member = value.begin(); member != value.end(); ++member) {
      for (std::size_t i = 0; i < N; ++i) {
        if (member.key() != spec.fields[i].name) continue;
        if (auto reason = spec.fields[i].read(member.value(), out)) return reason;
        given[i] = true;
        break;
      }
    }
    for (std::size_t i = 0; i < N; ++i) {
      if (!given[i]) return "missing field `" + std::string(spec.fields[i].name) + "`";
    }
    return std::nullopt;
  }
  if (value.is_array()) {
    const std::size_t count = value.size();
    for (std::size_t i = 0; i < std::min(count, N); ++i) {
      if (auto reason = spec.fields[i].read(value[i], out)) return reason;
    }
    if (count == N) return std::nullopt;
    const std::string_view expected =
        count < N ? spec.array_description : "fewer elements in array";
    return "invalid length " + std::to_string(count) + ", expected " + std::string(expected);
  }
  return invalid_type(value, spec.description);
}

// Takes one command's arguments one after another; the first that fails is remembered and
// every later take fails at once.
class ArgReader {
 public:
  ArgReader(std::string_view command, const CallArgs& call) : command_(command), call_(call) {}

  bool text(std::string_view key, std::string& out) { return take(key, read_text, out); }
  bool boolean(std::string_view key, bool& out) { return take(key, read_bool, out); }
  bool number(std::string_view key, double& out) { return take(key, read_f64, out); }

  template <class Record, std::size_t N>
  bool record(std::string_view key, const RecordSpec<Record, N>& spec, Record& out) {
    return take(
        key, [&spec](const nlohmann::json& v, Record& r) { return read_record(v, spec, r); }, out);
  }

  ArgError error() const { return ArgError{error_}; }

 private:
  template <class Read, class T>
  bool take(std::string_view key, Read read, T& out) {
    if (!error_.empty()) return false;
    const nlohmann::json* value = call_.find(key);
    if (value == nullptr) return fail(key, call_.missing_reason(key));
    if (auto reason = read(*value, out)) return fail(key, *reason);
    return true;
  }

  bool fail(std::string_view key, const std::string& reason);

  std::string_view command_;
  const CallArgs& call_;
  std::string error_;
};

// One record read from the value of `key` in the call; the refusal names the key and the command.
template <class Record, std::size_t N>
Decoded<Record> record_arg(std::string_view command, std::string_view key, const CallArgs& call,
                           const RecordSpec<Record, N>& spec) {
  ArgReader reader(command, call);
  Record record;
  if (reader.record(key, spec, record)) return record;
  return reader.error();
}

}  // namespace app::arg_readers
