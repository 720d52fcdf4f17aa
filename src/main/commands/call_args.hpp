#pragma once
// The arguments of one call as the bridge hands them over, and what decoding them gives: the
// value, or the refusal that goes back to the page as the invalid-arguments error.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "platform/app.hpp"

namespace app {

class CallArgs {
 public:
  // Any JSON value; the commands read only an object.
  static CallArgs from_json(nlohmann::json value);
  // JSON text, read with the last of repeated keys winning. Text that does not read at all
  // gives no object, like raw bytes.
  static CallArgs from_json_text(std::string_view text);
  // Arguments the bridge already parsed and keeps for the length of the call: read in place.
  static CallArgs borrowing(const nlohmann::json& value);
  // The same arguments, whose texts that follow the call are asked of `call`.
  CallArgs with_texts_of(const platform::Invocation& call) &&;
  // A call that carried raw bytes instead of JSON.
  static CallArgs raw_bytes();

  // The member of the arguments object, or null when it is absent or there is no object.
  const nlohmann::json* find(std::string_view key) const;
  // The text of `key` that follows the call in parts, or null when it came inside it or not at
  // all.
  platform::PendingTextPtr pending_text(std::string_view key) const;
  // Why `key` is missing: the call's form decides the wording.
  std::string missing_reason(std::string_view key) const;

 private:
  enum class Form : std::uint8_t { kJson, kRawBytes, kUnreadable };
  CallArgs(Form form, nlohmann::json value) : form_(form), value_(std::move(value)) {}
  const nlohmann::json& value() const { return borrowed_ ? *borrowed_ : value_; }

  Form form_;
  nlohmann::json value_;
  const nlohmann::json* borrowed_ = nullptr;
  const platform::Invocation* call_ = nullptr;
};

// A refusal as it goes back to the page.
struct ArgError {
  std::string text;
};

// The decoded value, or the refusal.
template <class T>
class Decoded {
 public:
  Decoded(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Decoded(ArgError error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const std::string& error() const { return std::get<1>(state_).text; }

 private:
  std::variant<T, ArgError> state_;
};

}  // namespace app
