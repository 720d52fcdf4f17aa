#pragma once
// The one admission check of the command bridge and the event bus. Every call from a page passes
// here before anything runs; the command handlers themselves never look at who called.
//
// Who called is what the engine reports: the label of the window whose web view sent the request
// and the Origin header of the calling frame. Neither is ever taken from the message itself.
//
// The four event-bus commands ("plugin:event|emit", "|emit_to", "|listen", "|unlisten") are
// decided by admit_emit and admit_listen, which know the event name and the target and cover
// every caller. admit_command admits them only to the grant's own contexts, so a bridge that
// forgot the event check would refuse foreign pages rather than let them through.

#include <string>
#include <string_view>

#include "permissions.hpp"
#include "platform/app.hpp"
#include "platform/core/origin.hpp"

namespace platform {

// The caller (platform::Caller) is what the engine reports: the window's label and the Origin
// header text of the calling frame ("" when the request had none).

// A program command or a "plugin:" service command.
bool admit_command(const Caller& caller, std::string_view command);
// An emit to every listener (`target_label` null) or to one window label.
bool admit_emit(const Caller& caller, std::string_view event, const std::string* target_label);
// Registering a listener, or removing one. The bus also asks this again before it delivers an
// event through a listener, with the page's current origin: a document that replaced the one
// that registered must not inherit what that one was allowed.
bool admit_listen(const Caller& caller, std::string_view event);
// The HTTP service asks this for every request URL and again for every redirect target (made
// absolute first), and sends only what it admits.
bool http_scope_allows(std::string_view url);
// Whether a refused call may be answered with its reason: only the grant's own contexts are told
// why; any other page sees its call fail, as if nothing answered.
bool admit_refusal_reason(const Caller& caller);
// Letters, digits, "-", "/", ":" and "_"; not empty.
bool is_valid_event_name(std::string_view name);

// The same decisions over a given origin table; the functions above use this build's table.
class Admission {
 public:
  constexpr explicit Admission(const config::OriginTable& origins) : origins_(&origins) {}

  bool command(const Caller& caller, std::string_view command) const;
  bool emit(const Caller& caller, std::string_view event, const std::string* target_label) const;
  bool listen(const Caller& caller, std::string_view event) const;
  bool http_scope_allows(std::string_view url) const;
  bool refusal_reason(const Caller& caller) const;

 private:
  enum class Standing { kRefused, kForeign, kGranted };
  Standing standing_of(const Caller& caller) const;
  static bool granted(Standing standing, const Caller& caller, std::string_view command);

  const config::OriginTable* origins_;
};

}  // namespace platform
