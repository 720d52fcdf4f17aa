#include "sentry_util/report_privacy.hpp"

#include <algorithm>
#include <filesystem>

#include "platform/os_info.hpp"

namespace sentry_util {
namespace {

namespace fs = std::filesystem;

bool is_scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.';
}

bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Where an address written in running text ends: no address holds these unescaped.
bool ends_address(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte <= 0x20 || byte == 0x7f || c == '"' || c == '<' || c == '>' || c == '`';
}

// Characters that continue a folder's name: a home is only named where none follows or precedes.
bool continues_name(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

// The start of the scheme that ends at `colon` ("https" of "https://"), or npos when none does.
std::size_t scheme_start(std::string_view text, std::size_t colon) {
  std::size_t start = colon;
  while (start > 0 && is_scheme_char(text[start - 1])) --start;
  // "x1https://" is one word, but a scheme begins with a letter: skip what cannot begin one.
  while (start < colon && !is_letter(text[start])) ++start;
  return start < colon ? start : std::string_view::npos;
}

// Copies the address whose "//" begins at `at` without its user, query and fragment; returns
// where the address ends.
std::size_t copy_address(std::string_view text, std::size_t at, std::string& out) {
  std::size_t end = at;
  while (end < text.size() && !ends_address(text[end])) ++end;
  const std::string_view address = text.substr(at, end - at);
  std::size_t host = 2;
  // Backslashes end the authority of the web's schemes as slashes do; ending it early only cuts
  // more away.
  const std::size_t authority_end = std::min(address.find_first_of("/\\?#", host), address.size());
  const std::size_t at_sign = address.substr(0, authority_end).rfind('@');
  if (at_sign != std::string_view::npos) host = at_sign + 1;
  const std::size_t rest_end = std::min(address.find_first_of("?#", host), address.size());
  out.append("//");
  out.append(address.substr(host, rest_end - host));
  return end;
}

std::string without_addresses_secrets(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (std::size_t colon = text.find("://"); colon != std::string_view::npos;
       colon = text.find("://", colon + 1)) {
    if (colon < copied || scheme_start(text, colon) == std::string_view::npos) continue;
    out.append(text.substr(copied, colon + 1 - copied));
    copied = copy_address(text, colon + 1, out);
    colon = copied - 1;
    if (copied >= text.size()) break;
  }
  if (copied < text.size()) out.append(text.substr(copied));
  return out;
}

std::string with_home_as_tilde(std::string_view text, const std::string& home) {
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (std::size_t at = text.find(home); at != std::string_view::npos;
       at = text.find(home, at + 1)) {
    const std::size_t after = at + home.size();
    const bool starts = at == 0 || !continues_name(text[at - 1]);
    const bool ends = after == text.size() || !continues_name(text[after]);
    if (at < copied || !starts || !ends) continue;
    out.append(text.substr(copied, at - copied));
    out.push_back('~');
    copied = after;
  }
  out.append(text.substr(copied));
  return out;
}

// A home worth naming: an absolute path that is not the root itself (a home of "/" names nobody,
// and replacing it would mangle every path), without a trailing slash.
std::optional<std::string> usable_home(const std::string& home) {
  std::string normal = fs::path(home).lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  if (normal.size() < 2 || normal.front() != '/') return std::nullopt;
  return normal;
}

void add_home(std::vector<std::string>& homes, const std::optional<std::string>& home) {
  if (!home) return;
  auto usable = usable_home(*home);
  if (!usable) return;
  std::error_code error;
  const fs::path real = fs::canonical(*usable, error);
  for (const std::string& each : {*usable, error ? std::string() : real.string()}) {
    auto candidate = usable_home(each);
    if (candidate && std::find(homes.begin(), homes.end(), *candidate) == homes.end())
      homes.push_back(*candidate);
  }
}

}  // namespace

PrivateFolders private_folders_of_this_user(std::string install_prefix) {
  PrivateFolders folders;
  folders.install_prefix = std::move(install_prefix);
  add_home(folders.homes, platform::environment_lookup()("HOME"));
  add_home(folders.homes, platform::password_database_home());
  return folders;
}

std::string scrubbed_text(std::string_view text, const PrivateFolders& folders) {
  std::string out = without_addresses_secrets(text);
  std::vector<std::string> homes;
  for (const auto& home : folders.homes)
    if (auto usable = usable_home(home)) homes.push_back(*usable);
  // The longest first: a home inside another is named whole.
  std::sort(homes.begin(), homes.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const auto& home : homes) out = with_home_as_tilde(out, home);
  return out;
}

std::string reported_object_path(std::string_view path, const PrivateFolders& folders) {
  const fs::path object = fs::path(path).lexically_normal();
  if (!folders.install_prefix.empty() && object.is_absolute()) {
    const fs::path prefix = fs::path(folders.install_prefix).lexically_normal();
    const fs::path inside = object.lexically_relative(prefix);
    if (!inside.empty() && *inside.begin() != ".." && inside != ".") return inside.string();
  }
  return object.filename().string();
}

void scrub_report(Event& event, std::vector<ModuleImage>& modules, const PrivateFolders& folders) {
  if (event.message) event.message = scrubbed_text(*event.message, folders);
  if (event.exception) {
    event.exception->value = scrubbed_text(event.exception->value, folders);
    for (auto& frame : event.exception->frames)
      if (!frame.package.empty()) frame.package = reported_object_path(frame.package, folders);
  }
  for (auto& module : modules) module.code_file = reported_object_path(module.code_file, folders);
}

}  // namespace sentry_util
