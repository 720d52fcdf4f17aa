#pragma once
// What a report leaves out: the secrets an address may hold (its user and password, its query,
// its fragment) and the folders that name the user. The debug identifiers of the loaded objects
// stay, so a report is still symbolicated.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sentry_util/event.hpp"

namespace sentry_util {

struct PrivateFolders {
  // The program's own objects are named by their path inside it; empty: not an installed copy.
  std::string install_prefix;
  // Each is written "~" wherever a text names it (or a path inside it).
  std::vector<std::string> homes;
};

// The folders of the user running this process: the install prefix as given, and the home folder
// of HOME and of the password database, each also as its real path.
PrivateFolders private_folders_of_this_user(std::string install_prefix);

// `text` with every address ("scheme://...") cut to its scheme, host, port and path, and each
// home folder written "~". Anything else is left as it stands.
std::string scrubbed_text(std::string_view text, const PrivateFolders& folders);

// A loaded object's path as a report names it: inside the install prefix, its path there; else
// its file name alone.
std::string reported_object_path(std::string_view path, const PrivateFolders& folders);

// Both of the above, on everything of an event and its objects that could carry them.
void scrub_report(Event& event, std::vector<ModuleImage>& modules, const PrivateFolders& folders);

}  // namespace sentry_util
