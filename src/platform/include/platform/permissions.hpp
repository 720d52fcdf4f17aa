#pragma once
// The form of the permission table the framework enforces: which pages (by origin and window) may
// call which commands, the URL scope of the pages' HTTP service, and what pages of other origins
// may do on the event bus. The program builds its table at compile time and hands it over at
// start (AppSetup::permissions); the framework never reads one from anywhere else.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/origin.hpp"

namespace platform {

// The execution contexts a table can name.
enum class TrustedContext : std::uint8_t {
  kLocal,        // a page of the embedded assets
  kWebOrigin,    // the service's web application
  kAccountHost,  // the service's account pages
  kUpdateHost,   // the service's update host
  kDevOrigin,    // where the web application runs during development (development builds only)
  // The update host's counterparts: reachable by the pages' HTTP service, but no grant context,
  // so their pages count as foreign ones.
  kUpdateHostDev,
  kUpdateHostTest,
  kUpdateHostStaging,
};

struct TrustedOrigin {
  TrustedContext context;
  Origin origin;
};

inline constexpr std::size_t kMaxDevOrigins = 8;

// The origins of the table's contexts.
struct OriginTable {
  std::array<TrustedOrigin, 7 + kMaxDevOrigins> entries{};
  std::size_t size = 0;
  bool valid = true;  // false when a setting is no origin, or there are too many

  constexpr void add(TrustedContext context, std::string_view text) {
    const auto origin = parse_origin(text);
    if (!origin || size == entries.size()) {
      valid = false;
      return;
    }
    entries[size++] = TrustedOrigin{context, *origin};
  }

  constexpr std::span<const TrustedOrigin> origins() const { return {entries.data(), size}; }

  constexpr std::optional<TrustedContext> context_of(const Origin& origin) const {
    for (const TrustedOrigin& entry : origins()) {
      if (same_origin(entry.origin, origin)) return entry.context;
    }
    return std::nullopt;
  }

  constexpr const Origin* origin_of(TrustedContext context) const {
    for (const TrustedOrigin& entry : origins()) {
      if (entry.context == context) return &entry.origin;
    }
    return nullptr;
  }

  constexpr std::size_t count(TrustedContext context) const {
    std::size_t n = 0;
    for (const TrustedOrigin& entry : origins()) n += entry.context == context ? 1 : 0;
    return n;
  }
};

enum class CommandScope : std::uint8_t { kNone, kHttp };

// A platform-service command that the grant resolves to.
struct GrantedCommand {
  std::string_view name;        // "plugin:" + service + "|" + command
  std::string_view permission;  // the granted permission that yields it
  CommandScope scope;
};

// One entry of a URL scope: every URL of that context's origin whose path matches the pattern.
struct UrlScopeEntry {
  TrustedContext origin;
  std::string_view path_pattern;
};

// What a page of an origin outside the grant may do: use the event bus, and only like this.
enum class ForeignEventUse : std::uint8_t {
  kEmit,    // to every listener
  kEmitTo,  // to the window `target`
  kListen,  // listen, and stop listening
};

struct ForeignEventRule {
  std::string_view window;
  ForeignEventUse use;
  std::string_view event;
  std::string_view target;  // for kEmitTo only
};

// A whole table. Every span points at constant data that outlives the application; an empty
// table (the default) admits nothing.
struct Permissions {
  const OriginTable* origins = nullptr;
  // Each granted command may be called from every one of these contexts, in the windows the
  // pattern matches, on every path of their origins.
  std::span<const TrustedContext> grant_contexts;
  std::string_view grant_window_pattern;
  std::span<const GrantedCommand> granted_commands;   // ordered by name
  std::span<const std::string_view> bridge_commands;  // the program's own, ordered
  std::span<const UrlScopeEntry> http_scope;
  std::span<const ForeignEventRule> foreign_event_rules;
  // Commands that exist and are granted to no page, ordered; and services ("plugin:x|") of which
  // no command is granted. A refused call of one of them is "not allowed", of any other name
  // "not found".
  std::span<const std::string_view> refused_commands;
  std::span<const std::string_view> refused_services;
};

}  // namespace platform
