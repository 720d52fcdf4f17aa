#include "platform/core/admission.hpp"

#include <algorithm>

namespace platform {
namespace {

constexpr std::string_view kEmitCommand = "plugin:event|emit";
constexpr std::string_view kEmitToCommand = "plugin:event|emit_to";
constexpr std::string_view kListenCommand = "plugin:event|listen";

constexpr Admission kThisBuild{config::kOriginTable};

bool is_event_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '/' || c == ':' || c == '_';
}

bool in_grant(config::TrustedContext context) {
  return std::find(config::kGrantContexts.begin(), config::kGrantContexts.end(), context) !=
         config::kGrantContexts.end();
}

// Only web pages count as foreign sites; any other scheme that is not ours is refused.
bool is_web_scheme(std::string_view scheme) {
  return origin_detail::equals_ignoring_case(scheme, "http") ||
         origin_detail::equals_ignoring_case(scheme, "https");
}

bool foreign_rule_allows(const Caller& caller, config::ForeignEventUse use, std::string_view event,
                         const std::string* target_label) {
  const auto rules = config::foreign_event_rules();
  return std::any_of(rules.begin(), rules.end(), [&](const config::ForeignEventRule& rule) {
    return rule.window == caller.label && rule.use == use && rule.event == event &&
           (use != config::ForeignEventUse::kEmitTo || rule.target == *target_label);
  });
}

}  // namespace

bool is_valid_event_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), is_event_name_char);
}

Admission::Standing Admission::standing_of(const Caller& caller) const {
  // A request without an Origin, and the opaque origin "null" (sandboxed and data: frames),
  // give nothing to compare and are refused outright.
  const auto origin = parse_origin(caller.origin);
  if (!origin) return Standing::kRefused;
  const auto context = origins_->context_of(*origin);
  if (context && in_grant(*context)) return Standing::kGranted;
  return is_web_scheme(origin->scheme) ? Standing::kForeign : Standing::kRefused;
}

bool Admission::granted(Standing standing, const Caller& caller, std::string_view command) {
  static_assert(config::kGrantRemotePathPattern == "/**",
                "a grant narrower than whole origins needs the caller's URL, not its origin");
  if (standing != Standing::kGranted) return false;
  if (!glob_match(config::kGrantWindowPattern, caller.label)) return false;
  return config::is_bridge_command(command) || config::find_granted_command(command) != nullptr ||
         config::is_test_command(command);
}

bool Admission::command(const Caller& caller, std::string_view command) const {
  return granted(standing_of(caller), caller, command);
}

bool Admission::emit(const Caller& caller, std::string_view event,
                     const std::string* target_label) const {
  if (!is_valid_event_name(event)) return false;
  const Standing standing = standing_of(caller);
  switch (standing) {
    case Standing::kGranted:
      return granted(standing, caller, target_label != nullptr ? kEmitToCommand : kEmitCommand);
    case Standing::kForeign:
      return foreign_rule_allows(caller,
                                 target_label != nullptr ? config::ForeignEventUse::kEmitTo
                                                         : config::ForeignEventUse::kEmit,
                                 event, target_label);
    case Standing::kRefused:
      break;
  }
  return false;
}

bool Admission::listen(const Caller& caller, std::string_view event) const {
  if (!is_valid_event_name(event)) return false;
  const Standing standing = standing_of(caller);
  switch (standing) {
    case Standing::kGranted:
      return granted(standing, caller, kListenCommand);
    case Standing::kForeign:
      return foreign_rule_allows(caller, config::ForeignEventUse::kListen, event, nullptr);
    case Standing::kRefused:
      break;
  }
  return false;
}

bool Admission::http_scope_allows(std::string_view url) const {
  const auto parsed = parse_scope_url(url);
  if (!parsed) return false;
  const auto allow = config::http_scope_allow_list();
  return std::any_of(allow.begin(), allow.end(), [&](const config::UrlScopeEntry& entry) {
    const Origin* origin = origins_->origin_of(entry.origin);
    return origin != nullptr && same_origin(*origin, parsed->origin) &&
           glob_match(entry.path_pattern, parsed->path);
  });
}

bool Admission::refusal_reason(const Caller& caller) const {
  return standing_of(caller) == Standing::kGranted;
}

bool admit_refusal_reason(const Caller& caller) {
  return kThisBuild.refusal_reason(caller);
}

bool admit_command(const Caller& caller, std::string_view command) {
  return kThisBuild.command(caller, command);
}

bool admit_emit(const Caller& caller, std::string_view event, const std::string* target_label) {
  return kThisBuild.emit(caller, event, target_label);
}

bool admit_listen(const Caller& caller, std::string_view event) {
  return kThisBuild.listen(caller, event);
}

bool http_scope_allows(std::string_view url) {
  return kThisBuild.http_scope_allows(url);
}

}  // namespace platform
