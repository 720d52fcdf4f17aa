/*
 * Decides what a page may do by ranking its caller and then consulting the permission table.
 * standing_of reduces the origins of the frame and the top-level document to one standing, and
 * command, emit, listen, reach and download act on it: a granted caller must also sit in a window
 * that matches the grant's pattern, a foreign one gets at most what the event rules name, a
 * refused one gets nothing. http_scope_allows and knows look at no caller. The table is only read
 * here, so an answer depends on it and the arguments alone.
 */
#include "platform/core/admission.hpp"

#include <algorithm>

namespace platform {
namespace {

constexpr std::string_view kEmitCommand = "plugin:event|emit";
constexpr std::string_view kEmitToCommand = "plugin:event|emit_to";
constexpr std::string_view kListenCommand = "plugin:event|listen";

bool is_event_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '/' || c == ':' || c == '_';
}

// Only web pages count as foreign sites; any other scheme that is not ours is refused.
bool is_web_scheme(std::string_view scheme) {
  return origin_detail::equals_ignoring_case(scheme, "http") ||
         origin_detail::equals_ignoring_case(scheme, "https");
}

}  // namespace

bool is_valid_event_name(std::string_view name) {
  // The test for an empty name is needed because all_of is true for an empty range.
  return !name.empty() && std::all_of(name.begin(), name.end(), is_event_name_char);
}

bool Admission::in_grant(TrustedContext context) const {
  const auto& contexts = permissions_.grant_contexts;
  return std::find(contexts.begin(), contexts.end(), context) != contexts.end();
}

// A rule matches on window, use and event together, compared exactly and without patterns.
// `target_label` is read only for kEmitTo, in the last test of the chain, so the other uses may
// pass null; emit picks kEmitTo only when it has a target.
bool Admission::foreign_rule_allows(const Caller& caller, ForeignEventUse use,
                                    std::string_view event, const std::string* target_label) const {
  const auto& rules = permissions_.foreign_event_rules;
  return std::any_of(rules.begin(), rules.end(), [&](const ForeignEventRule& rule) {
    return rule.window == caller.label && rule.use == use && rule.event == event &&
           (use != ForeignEventUse::kEmitTo || rule.target == *target_label);
  });
}

Admission::Standing Admission::standing_of_origin(std::string_view text) const {
  // A request without an Origin, and the opaque origin "null" (sandboxed and data: frames),
  // give nothing to compare and are refused outright.
  const auto origin = parse_origin(text);
  if (!origin || !permissions_.origins) return Standing::kRefused;
  const auto context = permissions_.origins->context_of(*origin);
  // A named origin whose context is outside the grant is not refused at this point: it falls
  // through to the scheme test and, over http or https, counts as foreign.
  if (context && in_grant(*context)) return Standing::kGranted;
  return is_web_scheme(origin->scheme) ? Standing::kForeign : Standing::kRefused;
}

Admission::Standing Admission::standing_of(const Caller& caller) const {
  // Relies on the order of Standing's enumerators: a granted frame inside a foreign page gives
  // kForeign, and one missing origin gives kRefused whatever the other is.
  return std::min(standing_of_origin(caller.origin), standing_of_origin(caller.top_origin));
}

bool Admission::granted(Standing standing, const Caller& caller, std::string_view command) const {
  if (standing != Standing::kGranted) return false;
  if (!glob_match(permissions_.grant_window_pattern, caller.label)) return false;
  // Both lists must be sorted by name, as both searches are binary; in an unsorted list a granted
  // command could be missed and so refused.
  const auto& own = permissions_.bridge_commands;
  if (std::binary_search(own.begin(), own.end(), command)) return true;
  const auto& services = permissions_.granted_commands;
  const auto it = std::lower_bound(
      services.begin(), services.end(), command,
      [](const GrantedCommand& c, std::string_view name) { return c.name < name; });
  return it != services.end() && it->name == command;
}

bool Admission::command(const Caller& caller, std::string_view command) const {
  return granted(standing_of(caller), caller, command);
}

bool Admission::emit(const Caller& caller, std::string_view event,
                     const std::string* target_label) const {
  if (!is_valid_event_name(event)) return false;
  const Standing standing = standing_of(caller);
  switch (standing) {
    // A granted origin in a window outside the grant's pattern is refused here; it does not fall
    // back to the foreign rules.
    case Standing::kGranted:
      return granted(standing, caller, target_label != nullptr ? kEmitToCommand : kEmitCommand);
    case Standing::kForeign:
      return foreign_rule_allows(
          caller, target_label != nullptr ? ForeignEventUse::kEmitTo : ForeignEventUse::kEmit,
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
      return foreign_rule_allows(caller, ForeignEventUse::kListen, event, nullptr);
    case Standing::kRefused:
      break;
  }
  return false;
}

bool Admission::http_scope_allows(std::string_view url) const {
  const auto parsed = parse_scope_url(url);
  if (!parsed || !permissions_.origins) return false;
  const auto& allow = permissions_.http_scope;
  return std::any_of(allow.begin(), allow.end(), [&](const UrlScopeEntry& entry) {
    // An entry whose origin name does not resolve admits nothing. Origin and path are matched
    // separately, so a path pattern cannot reach over to another host.
    const Origin* origin = permissions_.origins->origin_of(entry.origin);
    return origin != nullptr && same_origin(*origin, parsed->origin) &&
           glob_match(entry.path_pattern, parsed->path);
  });
}

bool Admission::refusal_reason(const Caller& caller) const {
  return standing_of(caller) == Standing::kGranted;
}

Reach Admission::reach(const Caller& caller) const {
  switch (standing_of(caller)) {
    case Standing::kGranted:
      return glob_match(permissions_.grant_window_pattern, caller.label) ? Reach::kGrant
                                                                         : Reach::kNothing;
    case Standing::kForeign:
      return foreign_reach(caller.label);
    case Standing::kRefused:
      break;
  }
  return Reach::kNothing;
}

Reach Admission::document_reach(std::string_view label, std::string_view origin) const {
  // The one origin stands for both the frame and the top-level document, so taking the lower of
  // the two changes nothing.
  return reach(Caller{std::string(label), std::string(origin), 0, {}, std::string(origin)});
}

Reach Admission::foreign_reach(std::string_view label) const {
  const auto& rules = permissions_.foreign_event_rules;
  // One rule of any use is enough here; which events it covers is left to emit and listen.
  const bool any = std::any_of(rules.begin(), rules.end(),
                               [&](const ForeignEventRule& rule) { return rule.window == label; });
  return any ? Reach::kEventsOnly : Reach::kNothing;
}

std::span<const TrustedOrigin> Admission::origins() const {
  if (!permissions_.origins) return {};
  return permissions_.origins->origins();
}

bool Admission::knows(std::string_view command) const {
  const auto& own = permissions_.bridge_commands;
  if (std::binary_search(own.begin(), own.end(), command)) return true;
  const auto& services = permissions_.granted_commands;
  if (std::any_of(services.begin(), services.end(),
                  [&](const GrantedCommand& c) { return c.name == command; }))
    return true;
  const auto& refused = permissions_.refused_commands;
  if (std::binary_search(refused.begin(), refused.end(), command)) return true;
  // Services none of whose commands are granted are known as a whole.
  const auto& whole = permissions_.refused_services;
  return std::any_of(whole.begin(), whole.end(), [&](std::string_view prefix) {
    // The name must be longer than the prefix, as a bare prefix names no command: with the prefix
    // "plugin:x|", "plugin:x|go" is known and "plugin:x|" is not.
    return command.size() > prefix.size() && command.substr(0, prefix.size()) == prefix;
  });
}

bool Admission::download(const Caller& caller) const {
  return standing_of(caller) == Standing::kGranted &&
         glob_match(permissions_.grant_window_pattern, caller.label);
}

}  // namespace platform
