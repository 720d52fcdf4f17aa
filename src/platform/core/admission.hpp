#pragma once
// The one admission check of the command bridge and the event bus. Every call from a page passes
// here before anything runs; the command handlers themselves never look at who called.
//
// Who called is what the engine reports: the label of the window whose web view sent the request
// and the Origin header of the calling frame. Neither is ever taken from the message itself.
//
// The four event-bus commands ("plugin:event|emit", "|emit_to", "|listen", "|unlisten") are
// decided by Admission::emit and ::listen, which know the event name and the target and cover
// every caller. Admission::command admits them only to the grant's own contexts, so a bridge that
// forgot the event check would refuse foreign pages rather than let them through.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/app.hpp"
#include "platform/origin.hpp"
#include "platform/permissions.hpp"

namespace platform {

// The caller (platform::Caller) is what the engine reports: the window's label, the Origin
// header text of the calling frame ("" when the request had none) and the origin of the window's
// top-level document that the frame belongs to. A frame stands no higher than that document: a
// page of the grant framed by a foreign site is a foreign page there.

// How far a caller reaches, known from who it is alone, before anything of its call is read.
enum class Reach : std::uint8_t {
  kNothing,     // every call is refused
  kEventsOnly,  // a foreign page where its window lets it use the event bus
  kGrant,       // the grant's own contexts
};

// Letters, digits, "-", "/", ":" and "_"; not empty.
bool is_valid_event_name(std::string_view name);

// The decisions over one permission table (the program's, handed over at start).
class Admission {
 public:
  explicit Admission(const Permissions& permissions) : permissions_(permissions) {}

  // A program command or a "plugin:" service command.
  bool command(const Caller& caller, std::string_view command) const;
  // An emit to every listener (`target_label` null) or to one window label.
  bool emit(const Caller& caller, std::string_view event, const std::string* target_label) const;
  // Registering a listener, or removing one. The bus also asks this again before it delivers an
  // event through a listener, with the committed document's origin: a document that replaced the
  // one that registered must not inherit what that one was allowed.
  bool listen(const Caller& caller, std::string_view event) const;
  // The HTTP service asks this for every request URL and again for every redirect target (made
  // absolute first), and sends only what it admits.
  bool http_scope_allows(std::string_view url) const;
  // Whether a refused call may be answered with its reason: only the grant's own contexts are told
  // why; any other page sees its call fail, as if nothing answered.
  bool refusal_reason(const Caller& caller) const;
  Reach reach(const Caller& caller) const;
  // How far a top-level document of this origin reaches in this window, by its origin alone.
  Reach document_reach(std::string_view label, std::string_view origin) const;
  // How far a web page of an origin the table does not name reaches in this window.
  Reach foreign_reach(std::string_view label) const;
  // The origins the table names, each of which may stand apart from the foreign pages.
  std::span<const TrustedOrigin> origins() const;
  // Whether the program has a command of this name, granted or not: a grant's page is told a
  // name it got wrong apart from one it may not call.
  bool knows(std::string_view command) const;
  // Whether a page may save what it downloads, asked with the window's top-level document as the
  // caller: only the grant's own contexts, in the grant's windows. Any other page's downloads are
  // cancelled.
  bool download(const Caller& caller) const;

 private:
  // Ordered: a caller stands where the lower of its frame and its top-level document stands.
  enum class Standing { kRefused, kForeign, kGranted };
  Standing standing_of(const Caller& caller) const;
  Standing standing_of_origin(std::string_view origin) const;
  bool granted(Standing standing, const Caller& caller, std::string_view command) const;
  bool in_grant(TrustedContext context) const;
  bool foreign_rule_allows(const Caller& caller, ForeignEventUse use, std::string_view event,
                           const std::string* target_label) const;

  Permissions permissions_;
};

}  // namespace platform
