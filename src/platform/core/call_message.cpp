/*
 * Turns a posted body into an admitted call or a refusal with a status and a reason. The caller's
 * reach fixes the size cap first; then the body is parsed within it, its command and token are
 * checked, the call is admitted, and only then is the statement of following texts read. Each step
 * relies on the earlier ones, and the first that fails ends the work. The same table of limits by
 * reach serves the parser and the summary given to pages, so both state the same numbers.
 */
#include "platform/core/call_message.hpp"

#include "platform/bounded_json.hpp"
#include "platform/bridge.hpp"

namespace platform {
namespace {

// Command names are short; a longer one is no command, and its text never reaches an answer.
constexpr std::size_t kMaxCommandName = 256;
// The page API makes 32 hexadecimal digits.
constexpr std::size_t kMaxToken = 64;

// Every refusal is built here, so whether the page may read the reason is decided in one place,
// from the caller's reach.
RefusedCall refused(const Admission& admission, const Caller& caller, int status,
                    std::string reason, std::string command = {}) {
  const bool readable = admission.reach(caller) == Reach::kGrant;
  return RefusedCall{caller, status, std::move(reason), readable, std::move(command)};
}

// Size and cap matter only for a body that is too large; the other reasons leave them out.
std::string limit_reason(JsonLimit limit, std::size_t size, std::size_t cap) {
  switch (limit) {
    case JsonLimit::TooLarge:
      return over_limit_reason(size, cap);
    case JsonLimit::TooDeep:
      return "nesting deeper than " + std::to_string(kMaxJsonDepth);
    case JsonLimit::DuplicateKey:
      return "malformed call: an object gives a key twice";
    case JsonLimit::Malformed:
      break;
  }
  return "malformed call";
}

int limit_status(JsonLimit limit) {
  return limit == JsonLimit::TooLarge ? 413 : 400;
}

// The largest body, and what the bodies in flight may hold together, for a caller of this reach.
struct BodyLimits {
  std::size_t body = 0;
  std::size_t in_flight = 0;
};

// A reach that may call nothing gets zeros, and parse_and_admit takes a cap of zero as a refusal.
BodyLimits body_limits_of(Reach reach) {
  switch (reach) {
    case Reach::kGrant:
      return {kMaxCallBody, kMaxGrantBodiesInFlight};
    case Reach::kEventsOnly:
      return {kMaxEventsOnlyBody, kMaxEventsOnlyBodiesInFlight};
    case Reach::kNothing:
      break;
  }
  return {};
}

// The order is fixed: the cap of one body first, then the total in flight.
nlohmann::json limits_of(Reach reach) {
  const BodyLimits limits = body_limits_of(reach);
  return nlohmann::json::array({limits.body, limits.in_flight});
}

}  // namespace

std::size_t call_body_cap(const Admission& admission, const Caller& caller) {
  return body_limits_of(admission.reach(caller)).body;
}

nlohmann::json page_call_limits(const Admission& admission, std::string_view label) {
  nlohmann::json origins = nlohmann::json::object();
  for (const TrustedOrigin& entry : admission.origins()) {
    // The serialized text is both the key the page looks up and the origin whose reach is asked,
    // so the two cannot differ.
    const std::string text = serialized_origin(entry.origin);
    origins[text] = limits_of(admission.document_reach(label, text));
  }
  return {{"origins", std::move(origins)}, {"other", limits_of(admission.foreign_reach(label))}};
}

std::string over_limit_reason(std::size_t size, std::size_t cap) {
  return "body of " + std::to_string(size) + " bytes is over the limit of " + std::to_string(cap);
}

std::string over_limit_reason(std::size_t cap) {
  return "body of more than " + std::to_string(cap) + " bytes is over the limit of " +
         std::to_string(cap);
}

RefusedCall refuse_unread(const Admission& admission, const Caller& caller, int status,
                          std::string reason) {
  return refused(admission, caller, status, std::move(reason));
}

std::variant<AdmittedCall, RefusedCall> parse_and_admit(const Admission& admission, Caller caller,
                                                        std::string_view body,
                                                        const FollowingTexts& following_texts) {
  const std::size_t cap = call_body_cap(admission, caller);
  // Refused before parsing, so a caller without any reach costs no parser work, whatever it sent.
  if (cap == 0) return refused(admission, caller, 403, "refused");
  auto parsed = parse_bounded_json(body, cap);
  if (const auto* limit = std::get_if<JsonLimit>(&parsed))
    return refused(admission, caller, limit_status(*limit), limit_reason(*limit, body.size(), cap));
  nlohmann::json& message = std::get<nlohmann::json>(parsed);
  if (!message.is_object()) return refused(admission, caller, 400, "malformed call");
  const auto cmd = message.find("cmd");
  // The length is checked before the name is copied or put into a reason, which keeps the refusals
  // below short.
  if (cmd == message.end() || !cmd->is_string() ||
      cmd->get_ref<const std::string&>().size() > kMaxCommandName)
    return refused(admission, caller, 400, "malformed call");
  std::string command = cmd->get<std::string>();

  const auto token = message.find("token");
  if (token != message.end()) {
    // A missing token is allowed and leaves the caller as it was passed in; one of the wrong type
    // or over the length limit refuses the whole call.
    if (!token->is_string() || token->get_ref<const std::string&>().size() > kMaxToken)
      return refused(admission, caller, 400, "malformed call");
    caller.token = token->get<std::string>();
  }

  const auto args = message.find("args");
  // The arguments are moved out of the message, so from here on they must be read from this
  // variable; the message is still needed for its other members.
  nlohmann::json arguments = args == message.end() ? nlohmann::json::object() : std::move(*args);
  if (!admit_call(admission, caller, command, arguments)) {
    // Both cases answer 403; only the wording tells a command that admission knows from one it
    // does not.
    const char* why = admission.knows(command) ? " not allowed" : " not found";
    return refused(admission, caller, 403, "command " + command + why, command);
  }
  auto following = read_following(message, command, arguments, following_texts);
  if (const auto* reason = std::get_if<std::string>(&following))
    return refused(admission, caller, 400, *reason, command);
  std::optional<Following> texts;
  if (auto* stated = std::get_if<Following>(&following)) {
    // The parser has already refused a body above the cap, so the subtraction cannot wrap. With a
    // cap of 1000 and a body of 300, following texts of 700 bytes pass and 701 are refused.
    if (stated->bytes() > cap - body.size())
      return refused(admission, caller, 413, over_limit_reason(body.size() + stated->bytes(), cap),
                     command);
    texts = std::move(*stated);
  }
  // Kept parsed: a file's body of many megabytes is neither written out nor read again.
  return AdmittedCall{std::move(caller), std::move(command), std::move(arguments),
                      std::move(texts)};
}

std::string AdmittedCall::args_json() const {
  return compact_json(args);
}

}  // namespace platform
