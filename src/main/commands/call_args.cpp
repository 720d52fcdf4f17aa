/*
 * Holds one call's arguments in one of three forms and looks keys up in them. The form is set when
 * the object is made: find gives members only for a JSON object, and missing_reason uses the form
 * to explain a failed lookup.
 */
#include "main/commands/call_args.hpp"

#include "platform/bounded_json.hpp"

namespace app {

CallArgs CallArgs::from_json(nlohmann::json value) {
  return CallArgs(Form::kJson, std::move(value));
}

CallArgs CallArgs::from_json_text(std::string_view text) {
  // A key given twice makes the arguments unreadable, as a nesting past the limit does.
  nlohmann::json value = platform::parse_page_json(text);
  if (value.is_discarded()) return CallArgs(Form::kUnreadable, nullptr);
  return CallArgs(Form::kJson, std::move(value));
}

CallArgs CallArgs::borrowing(const nlohmann::json& value) {
  CallArgs args(Form::kJson, nullptr);
  // Only the address is kept, so `value` must outlive the returned object; value() then prefers it
  // over the null held in value_.
  args.borrowed_ = &value;
  return args;
}

CallArgs CallArgs::with_texts_of(const platform::Invocation& call) && {
  call_ = &call;
  return std::move(*this);
}

platform::PendingTextPtr CallArgs::pending_text(std::string_view key) const {
  return call_ ? call_->pending_text(key) : nullptr;
}

CallArgs CallArgs::raw_bytes() {
  return CallArgs(Form::kRawBytes, nullptr);
}

const nlohmann::json* CallArgs::find(std::string_view key) const {
  const nlohmann::json& args = value();
  if (form_ != Form::kJson || !args.is_object()) return nullptr;
  const auto it = args.find(key);
  // A key present with JSON null still gives a pointer, so a reader refuses it by its type and not
  // as missing.
  return it == args.end() ? nullptr : &*it;
}

std::string CallArgs::missing_reason(std::string_view key) const {
  const std::string quoted_key = "`" + std::string(key) + "`";
  switch (form_) {
    case Form::kRawBytes:
      return "the call carries raw bytes, not a JSON object with the key " + quoted_key;
    case Form::kUnreadable:
      return "the arguments are not readable JSON, so the key " + quoted_key + " is missing";
    case Form::kJson:
      break;
  }
  return "missing required key " + quoted_key;
}

}  // namespace app
