#pragma once
// The ".env" file: KEY=VALUE lines added to the process environment at start.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace app {

// The first ".env" that is a file, from `start` up to the root; nothing when none is found or the
// search fails.
std::optional<std::filesystem::path> find_env_file(const std::filesystem::path& start);

// The pairs of a ".env" text, top to bottom, up to the first line that cannot be parsed.
std::vector<std::pair<std::string, std::string>> parse_env_text(const std::string& text);

// Keys that steer code loading, trust or our own folders are never taken from a file.
bool is_protected_env_key(const std::string& key);

// A file owned by another user or writable by others could be planted: it is passed over.
bool env_file_is_trustworthy(const std::filesystem::path& file);

struct EnvAccess {
  std::function<std::optional<std::string>(const std::string&)> get;
  std::function<bool(const std::string&, const std::string&)> set;
};

// Applies the pairs: a key already set to valid text keeps its value.
void apply_env_pairs(const std::vector<std::pair<std::string, std::string>>& pairs,
                     const EnvAccess& env);

// The whole start-up step: find, check, parse, apply; every failure is ignored.
void load_env_file();

}  // namespace app
