#pragma once
// The capability in force on this platform, resolved when the program is built: which pages may
// call which commands, the URL scope of the pages' HTTP service, and what pages of any other
// origin may do on the event bus. Nothing of it is read from disk or changed at run time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "build_settings.hpp"
#include "platform/core/origin.hpp"

namespace config {

// The execution contexts of the grant.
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
  platform::Origin origin;
};

inline constexpr std::size_t kMaxDevOrigins = 8;

// The origins of the grant's contexts, taken from the build settings.
struct OriginTable {
  std::array<TrustedOrigin, 7 + kMaxDevOrigins> entries{};
  std::size_t size = 0;
  bool valid = true;  // false when a setting is no origin, or there are too many

  constexpr void add(TrustedContext context, std::string_view text) {
    const auto origin = platform::parse_origin(text);
    if (!origin || size == entries.size()) {
      valid = false;
      return;
    }
    entries[size++] = TrustedOrigin{context, *origin};
  }

  constexpr std::span<const TrustedOrigin> origins() const { return {entries.data(), size}; }

  constexpr std::optional<TrustedContext> context_of(const platform::Origin& origin) const {
    for (const TrustedOrigin& entry : origins()) {
      if (platform::same_origin(entry.origin, origin)) return entry.context;
    }
    return std::nullopt;
  }

  constexpr const platform::Origin* origin_of(TrustedContext context) const {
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

// The update host's development, test and staging counterparts; an empty one is not set.
struct UpdateHostCounterparts {
  std::string_view dev;
  std::string_view test;
  std::string_view staging;
};

// `dev_origins` is a ";"-separated list of origins; it counts only when `dev_build` is set.
constexpr OriginTable make_origin_table(bool dev_build, std::string_view web_origin,
                                        std::string_view account_host, std::string_view update_host,
                                        std::string_view dev_origins,
                                        UpdateHostCounterparts counterparts = {}) {
  OriginTable table;
  table.add(TrustedContext::kLocal, platform::kLocalOrigin);
  table.add(TrustedContext::kWebOrigin, web_origin);
  table.add(TrustedContext::kAccountHost, account_host);
  table.add(TrustedContext::kUpdateHost, update_host);
  if (!counterparts.dev.empty()) table.add(TrustedContext::kUpdateHostDev, counterparts.dev);
  if (!counterparts.test.empty()) table.add(TrustedContext::kUpdateHostTest, counterparts.test);
  if (!counterparts.staging.empty())
    table.add(TrustedContext::kUpdateHostStaging, counterparts.staging);
  if (!dev_build) return table;
  while (!dev_origins.empty()) {
    const std::size_t end = dev_origins.find(';');
    std::string_view item = dev_origins.substr(0, end);
    dev_origins = end == std::string_view::npos ? std::string_view{} : dev_origins.substr(end + 1);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (!item.empty()) table.add(TrustedContext::kDevOrigin, item);
  }
  return table;
}

// This build's table.
inline constexpr OriginTable kOriginTable = make_origin_table(
    build_settings::kDevBuild, build_settings::kWebOrigin, build_settings::kAccountHost,
    build_settings::kUpdateHost, build_settings::kDevOrigins,
    UpdateHostCounterparts{build_settings::kUpdateHostDev, build_settings::kUpdateHostTest,
                           build_settings::kUpdateHostStaging});
static_assert(kOriginTable.valid,
              "a service origin in the build settings does not read as an origin");
static_assert(build_settings::kDevBuild || kOriginTable.count(TrustedContext::kDevOrigin) == 0,
              "a release build admits no development origin");

// The grant: each granted command may be called from every one of these contexts, in every
// window. The remote contexts admit every path of their origin, so the caller's origin decides
// alone (a page's path is not known where the check runs, and need not be).
inline constexpr std::array kGrantContexts = {
    TrustedContext::kLocal, TrustedContext::kWebOrigin, TrustedContext::kAccountHost,
    TrustedContext::kUpdateHost, TrustedContext::kDevOrigin};
inline constexpr std::string_view kGrantWindowPattern = "*";
inline constexpr std::string_view kGrantRemotePathPattern = "/**";

enum class CommandScope : std::uint8_t { kNone, kHttp };

// A platform-service command that the grant resolves to.
struct GrantedCommand {
  std::string_view name;        // "plugin:" + service + "|" + command
  std::string_view permission;  // the granted permission that yields it
  CommandScope scope;
};

// Ordered by name.
std::span<const GrantedCommand> granted_commands();
const GrantedCommand* find_granted_command(std::string_view name);

// The program's own commands. They have no records: the grant's contexts may call them all.
std::span<const std::string_view> bridge_commands();  // ordered by name
bool is_bridge_command(std::string_view name);

// Test builds only (always false in any other): the commands that make the program fail on
// purpose. The grant's contexts may call them there.
inline constexpr std::string_view kTestFaultCommand = "test_fault";
constexpr bool is_test_command(std::string_view name) {
  return build_settings::kTestCommands && name == kTestFaultCommand;
}

// One entry of a URL scope: every URL of that context's origin whose path matches the pattern.
struct UrlScopeEntry {
  TrustedContext origin;
  std::string_view path_pattern;
};

// The URL scope of the pages' HTTP service, the same for its four commands: these are allowed,
// nothing is denied.
std::span<const UrlScopeEntry> http_scope_allow_list();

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

std::span<const ForeignEventRule> foreign_event_rules();

}  // namespace config
