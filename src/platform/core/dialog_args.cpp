/*
 * Checks the JSON arguments of a page's dialog commands and turns them into requests with the
 * defaults filled in. Both entry points work alike: parse the text, read the optional fields,
 * refuse wrong types and combinations, and only then fill the request, so a caller gets either a
 * complete request or one error with its reason. The command name matters too, as it decides the
 * buttons of a message and whether a file dialog saves. Nothing here opens a dialog or touches the
 * disk.
 */
#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "platform/bounded_json.hpp"
#include "platform/dialogs.hpp"

namespace platform {

namespace {
using json = nlohmann::json;

DialogArgError invalid(const std::string& what) {
  return DialogArgError{"invalid arguments: " + what};
}

// An absent or null field gives `fallback`; anything but a text is an error.
std::optional<std::string> optional_text(const json& args, const char* key, bool& ok) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) {
    // The flag is only ever cleared, never set back, so a caller can read several fields with the
    // same flag and test it once afterwards.
    ok = false;
    return std::nullopt;
  }
  return it->get<std::string>();
}

std::optional<bool> optional_flag(const json& args, const char* key, bool& ok) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::nullopt;
  if (!it->is_boolean()) {
    ok = false;
    return std::nullopt;
  }
  return it->get<bool>();
}

// The match is exact and in lower case: "Error" gives nothing, which the caller reports as a bad
// kind.
std::optional<DialogKind> kind_from(const std::string& text) {
  if (text == "info") return DialogKind::Info;
  if (text == "warning") return DialogKind::Warning;
  if (text == "error") return DialogKind::Error;
  return std::nullopt;
}

bool is_plain_extension(const std::string& ext) {
  // The star passes only on its own: "png" and "tar.gz" are accepted, while "*.png", "a b" and an
  // empty ending are refused.
  if (ext == "*") return true;
  return !ext.empty() && std::all_of(ext.begin(), ext.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte != 0x7f && c != '/' && c != '*' && c != '?' && c != '[';
  });
}

std::variant<std::vector<FileFilter>, DialogArgError> parse_filters(const json& args) {
  std::vector<FileFilter> filters;
  auto it = args.find("filters");
  // No filters is a valid request and gives an empty list.
  if (it == args.end() || it->is_null()) return filters;
  if (!it->is_array()) return invalid("\"filters\" must be a list");
  for (const auto& entry : *it) {
    if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string() ||
        !entry.contains("extensions") || !entry["extensions"].is_array())
      return invalid("each filter needs a text \"name\" and a list \"extensions\"");
    FileFilter filter{entry["name"].get<std::string>(), {}};
    for (const auto& ext : entry["extensions"]) {
      // One bad ending refuses the whole request, not just its filter. An empty list of extensions
      // passes.
      if (!ext.is_string() || !is_plain_extension(ext.get<std::string>()))
        return invalid("a filter extension must be a plain file ending");
      filter.extensions.push_back(ext.get<std::string>());
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

bool inside_folder(const std::filesystem::path& path, const std::filesystem::path& folder) {
  // Compares path components, not text: against "/home/u", "/home/u/docs" gives "docs" and is
  // inside, while "/home/u2" gives "../u2" and is not. The folder itself gives "." and counts as
  // inside. An empty result means the two paths cannot be related.
  auto rel = path.lexically_relative(folder);
  return !rel.empty() && *rel.begin() != "..";
}

// A bare file name proposes a name; an absolute folder inside the home folder is where the
// dialog opens. Any other place (system folders, relative paths with folders) is refused, so a
// page never points the user at files outside their own folders.
std::variant<StartPlace, DialogArgError> parse_start(const std::string& text,
                                                     const std::string& home) {
  if (text.empty()) return StartPlace{};
  if (std::any_of(text.begin(), text.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
    return invalid("\"defaultPath\" contains control characters");
  // Without a slash the text is a proposed name. The two dot names have no slash either but mean
  // folders, so they are refused here.
  if (text.find('/') == std::string::npos) {
    if (text == "." || text == "..") return invalid("\"defaultPath\" is not a file name");
    return StartPlace{"", text};
  }
  // Dots are resolved before the test: "/home/u/../x" becomes "/home/x" and is judged as that,
  // outside "/home/u".
  std::filesystem::path path = std::filesystem::path(text).lexically_normal();
  std::filesystem::path home_path = std::filesystem::path(home).lexically_normal();
  if (!path.is_absolute() || home.empty() || !inside_folder(path, home_path))
    return invalid("\"defaultPath\" must be a file name or a folder inside the home folder");
  // Normalising keeps a trailing slash, so "/home/u/docs/" is cut to "/home/u/docs"; the size test
  // spares the root "/".
  std::string folder = path.string();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return StartPlace{folder, ""};
}
}  // namespace

std::variant<MessageRequest, DialogArgError> parse_message_request(const std::string& command,
                                                                   const std::string& args_json) {
  json args = platform::parse_page_json(args_json);
  if (!args.is_object()) return invalid("expected an object");
  if (!args.contains("message") || !args["message"].is_string())
    return invalid("missing the text field \"message\"");
  MessageRequest request;
  request.message = args["message"].get<std::string>();
  // Any command other than "message" gets a cancel button.
  request.with_cancel = command != "message";
  bool ok = true;
  auto title = optional_text(args, "title", ok);
  auto kind = optional_text(args, "kind", ok);
  auto ok_label = optional_text(args, "okLabel", ok);
  auto cancel_label = optional_text(args, "cancelLabel", ok);
  if (!ok) return invalid("\"title\", \"kind\", \"okLabel\" and \"cancelLabel\" must be texts");
  // Refused even when the label is empty, since the test is whether the field was given.
  if (cancel_label && !request.with_cancel) return invalid("a message has no cancel button");
  // This test must stay ahead of the assignment below, which dereferences kind_from without
  // looking.
  if (kind && !kind_from(*kind)) return invalid("\"kind\" must be info, warning or error");
  request.title = title.value_or("");
  request.kind = kind ? *kind_from(*kind) : DialogKind::Info;
  const bool yes_no = command == "ask";
  // Defaults replace only absent or null labels; an empty text from the page is kept. "ask" gives
  // Yes and No, the other commands OK and Cancel.
  request.ok_label = ok_label.value_or(yes_no ? "Yes" : "OK");
  request.cancel_label = cancel_label.value_or(yes_no ? "No" : "Cancel");
  return request;
}

std::variant<FileRequest, DialogArgError> parse_file_request(const std::string& command,
                                                             const std::string& args_json,
                                                             const std::string& home) {
  json args = platform::parse_page_json(args_json);
  if (!args.is_object()) return invalid("expected an object");
  FileRequest request;
  request.save = command == "save";
  bool ok = true;
  auto title = optional_text(args, "title", ok);
  auto start = optional_text(args, "defaultPath", ok);
  auto multiple = optional_flag(args, "multiple", ok);
  auto directory = optional_flag(args, "directory", ok);
  if (!ok)
    return invalid(
        "\"title\" and \"defaultPath\" must be texts, \"multiple\" and "
        "\"directory\" true or false");
  // Presence alone is refused, so a save with "multiple": false fails as well; a null counts as
  // absent.
  if (request.save && (multiple || directory))
    return invalid("a save dialog takes neither \"multiple\" nor \"directory\"");
  auto filters = parse_filters(args);
  if (auto* error = std::get_if<DialogArgError>(&filters)) return *error;
  // An absent path is passed on as an empty text, which parse_start turns into an empty
  // StartPlace.
  auto place = parse_start(start.value_or(""), home);
  if (auto* error = std::get_if<DialogArgError>(&place)) return *error;
  request.title = title.value_or("");
  request.filters = std::get<std::vector<FileFilter>>(std::move(filters));
  request.multiple = multiple.value_or(false);
  request.directory = directory.value_or(false);
  request.start = std::get<StartPlace>(std::move(place));
  return request;
}

}  // namespace platform
