/*
 * Brings a few settings from the nearest ".env", at or above the working directory, into the
 * process environment. load_env_file passes the result of each step to the next and stops at the
 * first that yields nothing. Parsing keeps the pairs above a bad line, and keys are checked
 * against the allowed list only when the pairs are applied, so a key that is not allowed does not
 * cost the pairs after it. Since setenv must not run while another thread reads the environment,
 * the load belongs ahead of the program's threads.
 */
#include "main/startup/env_file.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <string_view>

#include "platform/regular_file.hpp"

namespace app {

namespace fs = std::filesystem;

std::optional<fs::path> find_env_file(const fs::path& start) {
  std::error_code ec;
  fs::path dir = start;
  for (;;) {
    fs::path candidate = dir / ".env";
    // Not followed: a link is the file of this folder all the same, and is never opened.
    auto status = fs::symlink_status(candidate, ec);
    // Only a missing file lets the search climb. Another error, such as a folder that may not be
    // searched, ends it, so that no file further up is taken in its place.
    if (ec && ec != std::errc::no_such_file_or_directory) return std::nullopt;
    if (!ec && fs::exists(status) && !fs::is_directory(status)) return candidate;
    ec.clear();
    // The root is its own parent, which ends the loop: from "/srv/a" the folders tried are
    // "/srv/a", "/srv" and "/".
    if (!dir.has_parent_path() || dir.parent_path() == dir) return std::nullopt;
    dir = dir.parent_path();
  }
}

namespace {

bool is_key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // The carriage return is what getline leaves of a CRLF line end.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// Reads the value after "=": quoted (single: literal; double: with escapes) or bare up to a
// " #" comment. Nothing when the quotes do not close.
std::optional<std::string> parse_value(std::string_view rest) {
  rest = trim(rest);
  if (rest.empty()) return std::string();
  char quote = rest.front();
  if (quote == '\'' || quote == '"') {
    std::string value;
    for (std::size_t i = 1; i < rest.size(); ++i) {
      char c = rest[i];
      if (c == quote) {
        std::string_view after = trim(rest.substr(i + 1));
        // After the closing quote only blanks or a comment may follow: "a" # x gives a, while "a"b
        // makes the line unreadable.
        if (!after.empty() && after.front() != '#') return std::nullopt;
        return value;
      }
      // Taking the next character along with the backslash keeps an escaped quote from closing the
      // value. Characters other than n and t stand for themselves.
      if (quote == '"' && c == '\\' && i + 1 < rest.size()) {
        char next = rest[++i];
        value += next == 'n' ? '\n' : next == 't' ? '\t' : next;
        continue;
      }
      value += c;
    }
    return std::nullopt;
  }
  // A "#" without a space before it belongs to the value: a#b # c gives a#b.
  auto comment = rest.find(" #");
  if (comment != std::string_view::npos) rest = trim(rest.substr(0, comment));
  return std::string(rest);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> parse_env_text(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::istringstream lines(text);
  std::string raw;
  while (std::getline(lines, raw)) {
    std::string_view line = trim(raw);
    if (line.empty() || line.front() == '#') continue;
    if (line.rfind("export ", 0) == 0) line = trim(line.substr(7));
    auto eq = line.find('=');
    // Stops instead of skipping: the pairs read so far are returned and the lines below are not
    // looked at.
    if (eq == std::string_view::npos || eq == 0) break;
    std::string_view key = trim(line.substr(0, eq));
    bool key_ok = !key.empty();
    for (char c : key) key_ok = key_ok && is_key_char(c);
    if (!key_ok) break;
    auto value = parse_value(line.substr(eq + 1));
    if (!value) break;
    pairs.emplace_back(std::string(key), std::move(*value));
  }
  return pairs;
}

namespace {

// Runs on the opened file's own status. Of the mode bits only the write bit for others counts:
// 0664 passes and 0666 does not.
bool is_trustworthy(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & S_IWOTH) == 0;
}

}  // namespace

std::optional<std::string> read_env_file(const fs::path& file) {
  // A link is refused, and a planted pipe cannot stall start-up; the checks run on what was
  // opened, so nothing can be swapped in between.
  return platform::read_regular_file(file, kMaxEnvFileBytes, {false, is_trustworthy}).text;
}

bool is_allowed_env_key(std::string_view key) {
  static constexpr std::array<std::string_view, 12> allowed{
      "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
      "no_proxy",   "NO_PROXY",   "LANG",        "LANGUAGE",    "LC_ALL",    "LC_MESSAGES"};
  for (auto k : allowed)
    if (key == k) return true;
  return false;
}

void apply_env_pairs(const std::vector<std::pair<std::string, std::string>>& pairs,
                     const EnvAccess& env) {
  for (const auto& [key, value] : pairs) {
    if (!is_allowed_env_key(key)) continue;
    auto current = env.get(key);
    // An empty value counts as set and stays; one that is not valid UTF-8 is replaced. As each
    // pair sees what the earlier ones set, the first of two lines with the same key wins.
    if (current && g_utf8_validate(current->data(), static_cast<gssize>(current->size()), nullptr))
      continue;
    env.set(key, value);  // a pair the environment refuses is skipped
  }
}

void load_env_file() {
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (ec) return;
  auto file = find_env_file(cwd);
  if (!file) return;
  auto text = read_env_file(*file);
  if (!text) return;
  apply_env_pairs(parse_env_text(*text), {[](const std::string& key) -> std::optional<std::string> {
                                            const char* v = std::getenv(key.c_str());
                                            if (!v) return std::nullopt;
                                            // Copied, because a later setenv may invalidate the
                                            // pointer getenv gave.
                                            return std::string(v);
                                          },
                                          [](const std::string& key, const std::string& value) {
                                            // The 1 asks for overwriting, without which a value
                                            // that is not valid UTF-8 could not be replaced.
                                            return ::setenv(key.c_str(), value.c_str(), 1) == 0;
                                          }});
}

}  // namespace app
