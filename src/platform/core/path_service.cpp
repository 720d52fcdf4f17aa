/*
 * Answers a page's questions about paths. The handler takes the command name after the first "|",
 * run_path_command parses the JSON arguments and picks one function by that name, and the
 * PathResult it returns (a text, a flag or a PathError) becomes a resolve or a reject. A path from
 * the page is worked on as text and never looked up on disk. The working directory and the base
 * folders come in through PathEnvironment, so the commands themselves read nothing from the
 * system.
 */
#include "platform/path_service.hpp"

#include <glib.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>
#include <vector>

#include "platform/bounded_json.hpp"
#include "platform/os_info.hpp"
#include "platform/text.hpp"

namespace platform {

namespace {
using json = nlohmann::json;
namespace fs = std::filesystem;

// Marks errors about the shape of the arguments; errors about the path itself go out without this
// prefix.
PathError invalid(const std::string& what) {
  return PathError{"invalid arguments: " + what};
}

// A missing key and a value of another type both give nullopt, while an empty text is a value and
// is left to the caller.
std::optional<std::string> string_field(const json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// One item that is not a text refuses the whole list, so no entry is dropped silently; an empty
// list is accepted.
std::optional<std::vector<std::string>> string_list(const json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& item : *it) {
    if (!item.is_string()) return std::nullopt;
    out.push_back(item.get<std::string>());
  }
  return out;
}

// "a/b//" -> "a/b"; "///" -> "/".
std::string strip_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Empty parts add no separator: {"a", "", "b"} gives "a/b", and no parts at all give ".". A later
// part with a leading slash does not start over: {"a", "/b"} becomes "a//b" and is normalised to
// "a/b".
std::string join_texts(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return normalize_path(joined);
}

PathResult basename_of(const json& args) {
  auto path = string_field(args, "path");
  if (!path) return invalid("missing the text field \"path\"");
  // filename() is empty for "a/b/", so the trailing slashes have to go first.
  std::string name = fs::path(strip_trailing_slashes(*path)).filename().string();
  if (name.empty() || name == "/") return PathError{"the path has no file name"};
  // The ending is cut only if something is left of the name: "b.txt" with ".txt" gives "b", but
  // ".txt" with ".txt" stays whole.
  if (auto ext = string_field(args, "ext");
      ext && !ext->empty() && name.size() > ext->size() && name.ends_with(*ext))
    name.resize(name.size() - ext->size());
  return name;
}

// Cuts at the last slash without normalising: "a/b/" gives "a", "/b" gives "/", and "b" or an
// empty path gives ".".
PathResult dirname_of(const json& args) {
  auto path = string_field(args, "path");
  if (!path) return invalid("missing the text field \"path\"");
  std::string trimmed = strip_trailing_slashes(*path);
  if (trimmed == "/") return std::string("/");
  auto slash = trimmed.rfind('/');
  if (slash == std::string::npos) return std::string(".");
  // The slash before the name may be doubled: "a//b" is cut to "a/", which still needs stripping
  // to "a".
  return slash == 0 ? std::string("/") : strip_trailing_slashes(trimmed.substr(0, slash));
}

PathResult extname_of(const json& args) {
  auto path = string_field(args, "path");
  if (!path) return invalid("missing the text field \"path\"");
  std::string ext = fs::path(strip_trailing_slashes(*path)).extension().string();
  // extension() keeps its dot, so a size below 2 means none at all or the lone dot of "a.";
  // "a.tar.gz" gives "gz".
  if (ext.size() < 2) return PathError{"the path has no extension"};
  return ext.substr(1);
}

PathResult is_absolute_of(const json& args) {
  auto path = string_field(args, "path");
  if (!path) return invalid("missing the text field \"path\"");
  return !path->empty() && path->front() == '/';
}

PathResult join_of(const json& args) {
  auto paths = string_list(args, "paths");
  if (!paths) return invalid("missing the list of texts \"paths\"");
  return join_texts(*paths);
}

PathResult normalize_of(const json& args) {
  auto path = string_field(args, "path");
  if (!path) return invalid("missing the text field \"path\"");
  return normalize_path(*path);
}

PathResult resolve_of(const json& args, const PathEnvironment& environment) {
  auto paths = string_list(args, "paths");
  if (!paths) return invalid("missing the list of texts \"paths\"");
  // The last absolute entry starts the result; the working directory stands before relative ones.
  std::vector<std::string> used;
  // Walking backwards and inserting at the front keeps the caller's order: {"a", "/b", "c"} stops
  // at "/b" and gives "/b/c". With the working directory "/w", {"a", "b"} gives "/w/a/b" and an
  // empty list gives "/w".
  for (auto it = paths->rbegin(); it != paths->rend(); ++it) {
    used.insert(used.begin(), *it);
    if (!it->empty() && it->front() == '/') return join_texts(used);
  }
  used.insert(used.begin(), environment.cwd());
  return join_texts(used);
}

// A value that matches no case leaves the switch and is refused. A new enumerator has to be listed
// here as well as in system_base_directory before a page can ask for it.
bool is_known_base(long long value) {
  switch (static_cast<BaseDirectory>(value)) {
    case BaseDirectory::Audio:
    case BaseDirectory::Cache:
    case BaseDirectory::Config:
    case BaseDirectory::Data:
    case BaseDirectory::Document:
    case BaseDirectory::Download:
    case BaseDirectory::Picture:
    case BaseDirectory::Video:
    case BaseDirectory::Resource:
    case BaseDirectory::Temp:
    case BaseDirectory::AppData:
    case BaseDirectory::Desktop:
    case BaseDirectory::Home:
      return true;
  }
  return false;
}

PathResult resolve_directory_of(const json& args, const PathEnvironment& environment) {
  auto it = args.find("directory");
  if (it == args.end() || !it->is_number_integer())
    return invalid("missing the whole number \"directory\"");
  long long value = it->get<long long>();
  if (!is_known_base(value)) return PathError{"unknown base directory " + std::to_string(value)};
  auto base = environment.base_directory(static_cast<BaseDirectory>(value));
  // An empty base counts as missing too: join_texts would skip it and answer with a relative path.
  if (!base || base->empty()) return PathError{"the base directory is not available"};
  std::string sub;
  // A null "path" counts as left out; any other value that is not a text is an error.
  if (auto path = args.find("path"); path != args.end() && !path->is_null()) {
    if (!path->is_string()) return invalid("\"path\" must be a text");
    sub = path->get<std::string>();
  }
  // The answer stays inside the base folder: a page cannot name another place through it.
  if (!sub.empty() && sub.front() == '/') return PathError{"the path must be relative"};
  // Normalising folds the inner "..", so only leading ones are left to test: "a/../b" becomes "b"
  // and passes, "a/../../x" becomes "../x" and is refused. A name such as "..x" passes, since the
  // test wants the slash after the dots.
  std::string inner = normalize_path(sub);
  if (inner == ".." || inner.starts_with("../"))
    return PathError{"the path must stay inside the base directory"};
  // An empty path, "." and "a/.." all normalise to "." and name the base folder itself.
  return inner == "." ? normalize_path(*base) : join_texts({*base, inner});
}

// GLib gives null for a special folder that is not set, and a std::string must not be built from
// null. GLib keeps ownership of the text, so it is copied and not freed.
std::optional<std::string> glib_dir(const char* dir) {
  if (!dir || !*dir) return std::nullopt;
  return std::string(dir);
}

std::optional<std::string> system_base_directory(BaseDirectory base, const std::string& app_data) {
  switch (base) {
    case BaseDirectory::Home:
      return glib_dir(g_get_home_dir());
    case BaseDirectory::Data:
      return glib_dir(g_get_user_data_dir());
    case BaseDirectory::Config:
      return glib_dir(g_get_user_config_dir());
    case BaseDirectory::Cache:
      return glib_dir(g_get_user_cache_dir());
    case BaseDirectory::AppData:
      return app_data.empty() ? std::nullopt : std::optional<std::string>(app_data);
    case BaseDirectory::Temp:
      return glib_dir(g_get_tmp_dir());
    case BaseDirectory::Download:
      return glib_dir(g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD));
    case BaseDirectory::Document:
      return glib_dir(g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS));
    case BaseDirectory::Desktop:
      return glib_dir(g_get_user_special_dir(G_USER_DIRECTORY_DESKTOP));
    case BaseDirectory::Picture:
      return glib_dir(g_get_user_special_dir(G_USER_DIRECTORY_PICTURES));
    case BaseDirectory::Audio:
      return glib_dir(g_get_user_special_dir(G_USER_DIRECTORY_MUSIC));
    case BaseDirectory::Video:
      return glib_dir(g_get_user_special_dir(G_USER_DIRECTORY_VIDEOS));
    case BaseDirectory::Resource:
      // The folder of the running executable, or "." when its link cannot be read.
      return resource_dir();
  }
  return std::nullopt;
}

// The lookup fails when the working directory has been deleted, for instance; "/" then keeps the
// results of "resolve" absolute.
std::string process_cwd() {
  std::error_code error;
  auto cwd = fs::current_path(error);
  return error ? std::string("/") : cwd.string();
}
}  // namespace

// Purely lexical, so symbolic links are not followed. "a/./b/../c/" gives "a/c"; "a/b/.." comes
// out of lexically_normal as "a/", hence the stripping afterwards.
std::string normalize_path(const std::string& path) {
  std::string normal = fs::path(path).lexically_normal().string();
  if (normal.empty()) return ".";
  return strip_trailing_slashes(normal);
}

PathEnvironment system_path_environment(std::string app_data_dir) {
  // The working directory is passed as a function and read anew at each call, while the data
  // folder is copied into the closure and stays fixed.
  return PathEnvironment{process_cwd, [app_data = std::move(app_data_dir)](BaseDirectory base) {
                           return system_base_directory(base, app_data);
                         }};
}

namespace {
PathResult dispatch_path_command(const std::string& name, const std::string& args_json,
                                 const PathEnvironment& environment) {
  json args = platform::parse_page_json(args_json);
  // The commands look up their arguments by key, so a list, a number or any other non-object stops
  // here.
  if (!args.is_object()) return invalid("expected an object");
  if (name == "basename") return basename_of(args);
  if (name == "dirname") return dirname_of(args);
  if (name == "extname") return extname_of(args);
  if (name == "is_absolute") return is_absolute_of(args);
  if (name == "join") return join_of(args);
  if (name == "normalize") return normalize_of(args);
  if (name == "resolve") return resolve_of(args, environment);
  if (name == "resolve_directory") return resolve_directory_of(args, environment);
  return PathError{"command plugin:path|" + name + " not allowed"};
}

// A folder of the system (the home folder, the working directory) may have a name that is not
// UTF-8; such a path cannot go to a page as text, and one with its bytes changed would name
// another file, so the page is told why instead.
PathResult text_fit_for_pages(PathResult result) {
  // Flags and errors hold no std::string alternative and pass through unchanged.
  const auto* path = std::get_if<std::string>(&result);
  if (path == nullptr || is_utf8(*path)) return result;
  return PathError{"the path is not valid UTF-8: " + utf8_escaped(*path)};
}
}  // namespace

PathResult run_path_command(const std::string& name, const std::string& args_json,
                            const PathEnvironment& environment) {
  // Checking here covers every command at once, before the handler calls dump(), which throws on
  // text that is not UTF-8.
  return text_fit_for_pages(dispatch_path_command(name, args_json, environment));
}

ServiceHandler make_path_service(PathEnvironment environment) {
  return [environment = std::move(environment)](App&, const InvocationPtr& invocation) {
    const std::string& command = invocation->command();
    auto bar = command.find('|');
    // "plugin:path|join" gives "join"; a command without a bar is used whole.
    std::string name = bar == std::string::npos ? command : command.substr(bar + 1);
    PathResult result = run_path_command(name, invocation->args_json(), environment);
    if (auto* error = std::get_if<PathError>(&result))
      invocation->reject(json(error->message).dump());
    else if (auto* flag = std::get_if<bool>(&result))
      invocation->resolve(json(*flag).dump());
    else
      invocation->resolve(json(std::get<std::string>(result)).dump());
  };
}

}  // namespace platform
