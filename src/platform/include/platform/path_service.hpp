#pragma once
// "plugin:path|...": lexical path operations with POSIX rules, and the user's base folders. Nothing
// here touches the file system; the answers are texts for the page to pass on.
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "platform/app.hpp"

namespace platform {

// The base-folder numbers that pages send to resolve_directory. The gaps are folders this
// platform does not offer; they are refused like any unknown number.
enum class BaseDirectory {
  Audio = 1,
  Cache = 2,
  Config = 3,
  Data = 4,
  Document = 6,
  Download = 7,
  Picture = 8,
  Video = 10,
  Resource = 11,
  Temp = 12,
  AppData = 14,
  Desktop = 18,
  Home = 21,
};

// Where the base folders are; tests give fixed ones.
struct PathEnvironment {
  std::function<std::string()> cwd;
  std::function<std::optional<std::string>(BaseDirectory)> base_directory;
};

// The process's working directory and the XDG folders through GLib; the program's own data
// folder is `app_data_dir` (none when empty).
PathEnvironment system_path_environment(std::string app_data_dir);

struct PathError {
  std::string message;
};
using PathResult = std::variant<std::string, bool, PathError>;

// One command by name ("join") with its JSON arguments; the result is the page's answer.
PathResult run_path_command(const std::string& name, const std::string& args_json,
                            const PathEnvironment& environment);

// Lexical normal form: "." for an empty result, no trailing "/" except for the root.
std::string normalize_path(const std::string& path);

ServiceHandler make_path_service(PathEnvironment environment);

}  // namespace platform
