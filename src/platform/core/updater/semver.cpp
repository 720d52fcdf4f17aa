/*
 * Parses strict semantic versions and ranks them. parse_version works from the back, cutting off
 * the build text, then the pre-release, and then reading three numbers. compare_precedence relies
 * on what the parser enforced, above all that numeric identifiers have no leading zeros. A Version
 * filled in by other means has to keep that rule itself.
 */
#include "platform/core/updater/semver.hpp"

#include <algorithm>

namespace platform::updater {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Empty text is excluded explicitly, because all_of is true for an empty range.
bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), is_digit);
}

std::optional<std::uint64_t> parse_number(std::string_view text) {
  if (!all_digits(text) || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before it can happen. With the value at 1844674407370955161, a next digit
    // 5 gives exactly UINT64_MAX and passes, while a 6 is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Empty parts are kept, so "a..b" gives three parts and empty text gives one; the callers rely on
// this to refuse them. The parts are views into `text` and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// Leading zeros matter only when numeric_strict is set, as for pre-releases: "1.0.0-01" is
// refused, but "1.0.0+01" and "1.0.0-0a" are accepted.
bool valid_identifiers(const std::vector<std::string_view>& identifiers, bool numeric_strict) {
  for (auto id : identifiers) {
    if (id.empty() || !std::all_of(id.begin(), id.end(), is_identifier_char)) return false;
    if (numeric_strict && all_digits(id) && id.size() > 1 && id.front() == '0') return false;
  }
  return true;
}

std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  const bool a_numeric = all_digits(a);
  const bool b_numeric = all_digits(b);
  if (a_numeric && b_numeric) {
    // No leading zeros, so the longer number is the larger; this holds beyond 64 bits.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (a_numeric != b_numeric)
    return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  // Plain character order, so "alpha10" ranks below "alpha2" and capitals rank below small
  // letters.
  return a.compare(b) <=> 0;
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  Version version;
  // The build text goes first because it may contain hyphens: in "1.0.0+a-b" the hyphen must not
  // start a pre-release.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    const auto build = text.substr(plus + 1);
    if (!valid_identifiers(split(build, '.'), false)) return std::nullopt;
    version.build = std::string(build);
    text = text.substr(0, plus);
  }
  // Only the first hyphen separates; later ones belong to the identifiers, as in "1.0.0-x-y".
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    const auto identifiers = split(text.substr(dash + 1), '.');
    if (!valid_identifiers(identifiers, true)) return std::nullopt;
    for (auto id : identifiers) version.pre_release.emplace_back(id);
    text = text.substr(0, dash);
  }
  const auto numbers = split(text, '.');
  if (numbers.size() != 3) return std::nullopt;
  const auto major = parse_number(numbers[0]);
  const auto minor = parse_number(numbers[1]);
  const auto patch = parse_number(numbers[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

std::strong_ordering compare_precedence(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  if (a.pre_release.empty() || b.pre_release.empty()) {
    // At least one list is empty here, so equal sizes mean that both are releases.
    return b.pre_release.size() == a.pre_release.size()
               ? std::strong_ordering::equal
               : (a.pre_release.empty() ? std::strong_ordering::greater
                                        : std::strong_ordering::less);
  }
  // "rc.2" ranks below "rc.10" at the second identifier. "alpha" and "alpha.1" agree on the shared
  // part, so the shorter one ranks lower.
  const auto shared = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < shared; ++i) {
    if (auto c = compare_identifier(a.pre_release[i], b.pre_release[i]); c != 0) return c;
  }
  return a.pre_release.size() <=> b.pre_release.size();
}

// For a version that came from parse_version, this gives back exactly the text that was parsed.
std::string Version::to_string() const {
  std::string text =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (std::size_t i = 0; i < pre_release.size(); ++i) {
    text += (i == 0 ? "-" : ".");
    text += pre_release[i];
  }
  if (!build.empty()) text += "+" + build;
  return text;
}

}  // namespace platform::updater
