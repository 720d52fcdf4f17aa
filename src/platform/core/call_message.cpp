#include "platform/core/call_message.hpp"

#include "platform/bridge.hpp"
#include "platform/core/bounded_json.hpp"

namespace platform {
namespace {

// Command names are short; a longer one is no command, and its text never reaches an answer.
constexpr std::size_t kMaxCommandName = 256;
// The page API makes 32 hexadecimal digits.
constexpr std::size_t kMaxToken = 64;

RefusedCall malformed(const Caller& caller, std::string reason) {
  return RefusedCall{caller, 400, std::move(reason), false, {}};
}

}  // namespace

std::variant<AdmittedCall, RefusedCall> parse_and_admit(const Admission& admission, Caller caller,
                                                        std::string_view body) {
  auto parsed = parse_bounded_json(body, kMaxCallBody);
  if (const auto* limit = std::get_if<JsonLimit>(&parsed)) {
    switch (*limit) {
      case JsonLimit::TooLarge:
        return RefusedCall{caller, 413, "call too large", false, {}};
      case JsonLimit::TooDeep:
        return malformed(caller, "call nested too deeply");
      case JsonLimit::Malformed:
        break;
    }
    return malformed(caller, "malformed call");
  }
  nlohmann::json& message = std::get<nlohmann::json>(parsed);
  if (!message.is_object()) return malformed(caller, "malformed call");
  const auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string() ||
      cmd->get_ref<const std::string&>().size() > kMaxCommandName)
    return malformed(caller, "malformed call");
  std::string command = cmd->get<std::string>();

  const auto token = message.find("token");
  if (token != message.end()) {
    if (!token->is_string() || token->get_ref<const std::string&>().size() > kMaxToken)
      return malformed(caller, "malformed call");
    caller.token = token->get<std::string>();
  }

  static const nlohmann::json kNoArgs = nlohmann::json::object();
  const auto args = message.find("args");
  const nlohmann::json& arguments = args == message.end() ? kNoArgs : *args;
  if (!admit_call(admission, caller, command, arguments)) {
    const bool readable = admission.refusal_reason(caller);
    return RefusedCall{caller, 403, "command " + command + " not allowed", readable, command};
  }
  std::string args_json = arguments.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return AdmittedCall{std::move(caller), std::move(command), std::move(args_json)};
}

}  // namespace platform
