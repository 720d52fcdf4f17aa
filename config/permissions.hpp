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
#include "platform/origin.hpp"
#include "platform/permissions.hpp"

namespace config {

using platform::CommandScope;
using platform::ForeignEventRule;
using platform::ForeignEventUse;
using platform::GrantedCommand;
using platform::kMaxDevOrigins;
using platform::OriginTable;
using platform::TrustedContext;
using platform::TrustedOrigin;
using platform::UrlScopeEntry;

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
static_assert(kGrantRemotePathPattern == "/**",
              "a grant narrower than whole origins needs the caller's URL, not its origin");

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

// The URL scope of the pages' HTTP service, the same for its four commands: these are allowed,
// nothing is denied.
std::span<const UrlScopeEntry> http_scope_allow_list();

// What a page of an origin outside the grant may do on the event bus, by window.
std::span<const ForeignEventRule> foreign_event_rules();

// This build's whole table, as the framework takes it.
platform::Permissions permissions();
// The same table over other origins (tests compare builds).
platform::Permissions permissions_with(const OriginTable& origins);

}  // namespace config
