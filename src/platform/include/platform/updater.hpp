#pragma once
// What a program sets up of the updater: the settings it is made with, the updater itself (known
// to the program only as a handle that it passes to make_updater_service, update_services.hpp),
// and the install prefix the program runs from.
//
// At start, before the service is used: remove_stale_versions(prefix), and install_prefix =
// locate_install_prefix(the resolved /proc/self/exe), empty when the program does not run from
// an install.
//
// Layout of an install prefix (a folder the user owns, e.g. ~/.local/opt/<program>):
//   <prefix>/1.4.0/          one folder per version, named by its semantic version
//   <prefix>/1.5.0/
//   <prefix>/current -> 1.5.0   a relative symbolic link; the .desktop file and the restart use
//                               <prefix>/current/..., never a version folder's path
// User data lives outside the prefix, so nothing the user made sits in a version folder.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/updater/result.hpp"

namespace platform::updater {

// What the endpoint's placeholders become, and the release document's platforms key.
struct Target {
  std::string os;    // "{{target}}": "linux"
  std::string arch;  // "{{arch}}": the processor as uname -m names it, e.g. "x86_64"

  std::string platform_key() const { return os + "-" + arch; }  // "linux-x86_64"
};

// This system, or kUnsupportedTarget for a processor that no package is built for.
Result<Target> host_target();

// What a version folder must hold before "current" may lead to it: the program and the files it
// cannot start without, all regular files, and a program that answers `self_check_args` (an
// option it answers before it starts anything else) with the package's version as its first
// line on standard output, within `self_check_time`. A check without a program refuses every
// package: nothing would show that it starts.
struct VersionCheck {
  std::filesystem::path program;             // relative to the version folder
  std::vector<std::filesystem::path> files;  // relative to the version folder
  std::vector<std::string> self_check_args;
  std::chrono::milliseconds self_check_time{10'000};
};

// How slow a package download may be before it ends as stalled. Measured from the moment the
// request is on its way: every `floor_window` must bring at least `floor_bytes_per_second` on
// average; where the answer announces its length the whole download must also end within
// `base_time` plus that length at `bound_bytes_per_second`, and without a length within
// `cap_without_length`.
struct DownloadPaceLimits {
  std::uint64_t floor_bytes_per_second = 1024;
  std::chrono::milliseconds floor_window{30'000};
  std::chrono::milliseconds base_time{120'000};
  std::uint64_t bound_bytes_per_second = 4096;
  std::chrono::milliseconds cap_without_length{2 * 60 * 60 * 1000};
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // templates with {{target}}, {{arch}}, {{current_version}}
  std::string pubkey;                  // Base64 of the minisign public-key file
  std::string current_version;         // the running version
  Target target;                       // host_target(); empty os when this system is none
  std::filesystem::path install_prefix;
  bool allow_http = false;  // release builds: false
  std::string extra_ca_file;
  // The User-Agent of every request: the release document's and the package's.
  std::string user_agent;
  std::uint64_t max_package_bytes = 512ull << 20;
  std::uint64_t max_document_bytes = 1 << 20;
  VersionCheck version_check;
  DownloadPaceLimits download_pace;
  // Told once why a newer release is not offered (this build has no usable key), and of every
  // package refused for what it holds (is_package_refusal), with the reason.
  std::function<void(std::string_view)> report;
};

class Updater;

std::shared_ptr<Updater> make_updater(UpdaterSettings settings);

// True when the program runs from a prefix of the layout above that this user may change.
bool check_valid_installed(const std::filesystem::path& prefix);

// The install prefix of a program whose (resolved) executable path is given: the folder whose
// "current" link points at the version folder that holds the executable.
std::optional<std::filesystem::path> locate_install_prefix(const std::filesystem::path& executable);

// The same executable reached through "current", for restarts and the .desktop file.
std::optional<std::filesystem::path> stable_executable_path(
    const std::filesystem::path& executable);

// Removes version folders other than the one "current" names, and leftovers of interrupted
// installs. Call once at start, before any install; does nothing without a "current" link.
Status remove_stale_versions(const std::filesystem::path& prefix);

}  // namespace platform::updater
