#pragma once
// The ".env" file: KEY=VALUE lines added to the process environment at start. The file serves the
// HTTP client's proxy settings and the language of the texts, so only those keys are taken from
// it: any other variable could make the program, or the web engine's processes, load code.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace app {

// The first ".env" that is not a folder, from `start` up to the root; nothing when none is found
// or the search fails. A symbolic link counts as the file, which read_env_file then refuses.
std::optional<std::filesystem::path> find_env_file(const std::filesystem::path& start);

// A larger file is no environment file of ours: nothing of it is loaded.
inline constexpr std::size_t kMaxEnvFileBytes = 64 * 1024;

// The text of `file`, opened once without following a link and checked through that descriptor:
// nothing when it is a link, not a plain file, another user's, writable by others, larger than
// kMaxEnvFileBytes, or cannot be read.
std::optional<std::string> read_env_file(const std::filesystem::path& file);

// The pairs of a ".env" text, top to bottom, up to the first line that cannot be parsed.
std::vector<std::pair<std::string, std::string>> parse_env_text(const std::string& text);

// The keys a file may set: the proxy variables (http_proxy, https_proxy, all_proxy, no_proxy, in
// lower and upper case) and the locale variables LANG, LANGUAGE, LC_ALL and LC_MESSAGES.
bool is_allowed_env_key(std::string_view key);

struct EnvAccess {
  std::function<std::optional<std::string>(const std::string&)> get;
  std::function<bool(const std::string&, const std::string&)> set;
};

// Applies the pairs of allowed keys: a key already set to valid text keeps its value.
void apply_env_pairs(const std::vector<std::pair<std::string, std::string>>& pairs,
                     const EnvAccess& env);

// The whole start-up step: find, check, parse, apply; every failure is ignored.
void load_env_file();

}  // namespace app
