#pragma once
// Semantic versions (semver 2.0.0): parsing and precedence.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::updater {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers after "-"
  std::string build;                     // text after "+", ignored by precedence

  std::string to_string() const;
  // Exact equality, build metadata included.
  bool operator==(const Version&) const = default;
};

// Strict form "MAJOR.MINOR.PATCH[-PRE][+BUILD]": no leading zeros in numbers or numeric
// pre-release identifiers, no empty identifiers, no surrounding text.
std::optional<Version> parse_version(std::string_view text);

// Precedence by the semver rules: build metadata does not count, a pre-release ranks below its
// release, identifiers compare numerically when both are numeric, numeric ranks below
// alphanumeric, and a longer list ranks higher when all shared identifiers are equal.
std::strong_ordering compare_precedence(const Version& a, const Version& b);

}  // namespace platform::updater
