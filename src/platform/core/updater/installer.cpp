/*
 * Installs a signed package as a version folder inside an install prefix and makes it current by
 * replacing one symbolic link. install_package() sets the order: version comparison, prefix check,
 * signature, unpacking into a hidden staging folder, VERSION and start checks, rename to the
 * version's name, link switch. Nothing is unpacked before the signature holds, and the link moves
 * last. current_folder() decides which version is live, both for installing and for
 * remove_stale_versions(), which deletes the rest. Two further functions work back from a running
 * executable to its prefix and to a path that stays valid across updates.
 */
#include "platform/core/updater/installer.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/core/updater/minisign.hpp"
#include "platform/core/updater/semver.hpp"
#include "platform/core/updater/version_check.hpp"
#include "platform/regular_file.hpp"

namespace platform::updater {
namespace fs = std::filesystem;
namespace {

// Names of unfinished work inside the prefix. remove_stale_versions() deletes whatever starts with
// one of these three, so a new kind of temporary entry needs its prefix added there too.
constexpr std::string_view kStagingPrefix = ".staging-";
constexpr std::string_view kLinkPrefix = ".current-";
constexpr std::string_view kTrashPrefix = ".trash-";
constexpr std::size_t kMaxVersionFileBytes = 256;

// The default for `error` is read at the moment of the call, so a caller that makes another system
// call in between has to save errno and pass it.
Failure system_failure(std::string_view what, const fs::path& path, int error = errno) {
  return {Error::kFileSystem,
          std::string(what) + " " + path.string() + ": " + std::strerror(error)};
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Six random bytes give twelve hex digits, and the array has a thirteenth place for the terminator
// that sodium_bin2hex() writes. Installs get here after the signature check, which has already
// initialised libsodium.
std::string random_suffix() {
  unsigned char bytes[6];
  randombytes_buf(bytes, sizeof bytes);
  char hex[sizeof bytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return hex;
}

// mkdtemp() replaces the six X characters in place, so `pattern` holds the real name afterwards.
// It creates the folder itself, which rules out a clash with an existing name.
Result<fs::path> make_unique_folder(const fs::path& parent, std::string_view prefix) {
  std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) return system_failure("cannot create", pattern);
  return fs::path(pattern);
}

// Clean-up must not hide the result of the install, so errors are dropped; what stays behind is
// tried again by remove_stale_versions().
void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

// A folder removed on every way out unless it was kept.
class ScopedFolder {
 public:
  explicit ScopedFolder(fs::path path) : path_(std::move(path)) {}
  ~ScopedFolder() {
    if (!path_.empty()) remove_quietly(path_);
  }
  ScopedFolder(const ScopedFolder&) = delete;
  ScopedFolder& operator=(const ScopedFolder&) = delete;
  const fs::path& path() const { return path_; }
  // An empty path tells the destructor to do nothing.
  void keep() { path_.clear(); }

 private:
  fs::path path_;
};

// The version folder that "current" leads to: a folder directly inside the prefix, whatever
// form the link's text takes. nullopt for a missing or dangling link or one that leaves the prefix.
std::optional<fs::path> current_folder(const fs::path& prefix) {
  std::error_code error;
  const auto link = prefix / kCurrentLinkName;
  // symlink_status() does not follow the link, so a real folder named "current" is refused.
  if (!fs::is_symlink(fs::symlink_status(link, error))) return std::nullopt;
  const auto folder = fs::canonical(link, error);
  if (error || !fs::is_directory(folder, error)) return std::nullopt;
  const auto real_prefix = fs::canonical(prefix, error);
  // Both sides are resolved, so a prefix that is itself reached through a link still matches. In
  // /opt/app, a link to "1.2.0" has the parent /opt/app and passes, while one to "../other/1.2.0"
  // does not.
  if (error || folder.parent_path() != real_prefix) return std::nullopt;
  return folder;
}

// A folder named as a version that is surely not the current one (when in doubt, it stays).
bool is_other_version(const fs::path& entry, const fs::path& current) {
  if (!parse_version(entry.filename().string())) return false;
  std::error_code error;
  // Compares the file system's identity of the two, not their names, so a version-named link to
  // the current folder counts as current.
  const bool same = fs::equivalent(entry, current, error);
  return !error && !same;
}

bool is_current(const fs::path& prefix, const fs::path& entry) {
  const auto current = current_folder(prefix);
  std::error_code error;
  return current && fs::equivalent(*current, entry, error);
}

Result<Version> read_package_version(const fs::path& folder) {
  const auto file = folder / kVersionFileName;
  std::error_code error;
  const auto status = fs::symlink_status(file, error);
  // A symbolic link named VERSION is refused because its own status is read. If file_size() fails
  // it returns the largest value of its type, which exceeds the limit and is refused as well.
  if (error || !fs::is_regular_file(status) || fs::file_size(file, error) > kMaxVersionFileBytes) {
    return {Error::kPackageVersionMismatch, "the package has no VERSION file"};
  }
  // Only trailing white space is trimmed: "1.4.0\n" becomes "1.4.0", while a leading space is left
  // for parse_version() to judge.
  std::string text = read_regular_file(file, kMaxVersionFileBytes).text.value_or("");
  while (!text.empty() && std::strchr(" \t\r\n", text.back()) != nullptr) text.pop_back();
  auto version = parse_version(text);
  if (!version) return {Error::kPackageVersionMismatch, "VERSION holds \"" + text + "\""};
  return *version;
}

// A rename survives a power cut for certain only after the folder holding the names is synced.
// errno is saved because close() may overwrite it.
Status sync_folder(const fs::path& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return system_failure("cannot open", folder);
  const int rc = fsync(fd);
  const int saved = errno;
  close(fd);
  if (rc != 0) return system_failure("cannot sync", folder, saved);
  return Done{};
}

// Puts the unpacked folder at its version's name. A folder of that name that "current" does not
// name is a leftover (an earlier install that never switched) and makes way.
Status place_version_folder(const fs::path& staging, const fs::path& target) {
  std::error_code error;
  if (fs::exists(fs::symlink_status(target, error))) {
    auto trash = make_unique_folder(target.parent_path(), kTrashPrefix);
    if (!trash) return trash.failure();
    // rename() may replace an empty folder, which the fresh trash folder is. Moving the leftover
    // away first frees the name in one step, where deleting it in place could stop halfway.
    if (rename(target.c_str(), trash->c_str()) != 0) return system_failure("cannot move", target);
    remove_quietly(*trash);
  }
  // Staging and target share the prefix as parent, so this is a rename of one entry and not a
  // copy.
  if (rename(staging.c_str(), target.c_str()) != 0) return system_failure("cannot rename", staging);
  return Done{};
}

// Points "current" at `version_name` with one rename, so a reader sees the old or the new link.
Status switch_current(const fs::path& prefix, const std::string& version_name,
                      const std::function<void(InstallStep)>& reached) {
  fs::path temporary;
  for (int attempt = 0;; ++attempt) {
    temporary = prefix / (std::string(kLinkPrefix) + random_suffix());
    // The link's text is the bare version name, relative to the prefix, so the tree can be moved
    // as a whole. A name already taken is retried with a new suffix, nine attempts in all; other
    // errors end at once.
    if (symlink(version_name.c_str(), temporary.c_str()) == 0) break;
    if (errno != EEXIST || attempt == 8) return system_failure("cannot create", temporary);
  }
  if (reached) reached(InstallStep::kLinkPrepared);
  const auto link = prefix / kCurrentLinkName;
  // symlink() cannot overwrite an existing name, hence the temporary link and a rename over the
  // old one.
  if (rename(temporary.c_str(), link.c_str()) != 0) {
    // Built before unlink(), which could change errno.
    const auto failure = system_failure("cannot replace", link);
    unlink(temporary.c_str());
    return failure;
  }
  return sync_folder(prefix);
}

Result<Version> newer_version(std::string_view expected_text, std::string_view running_text) {
  const auto expected = parse_version(expected_text);
  if (!expected) return {Error::kInvalidVersion, std::string(expected_text)};
  const auto running = parse_version(running_text);
  if (!running) return {Error::kInvalidVersion, std::string(running_text)};
  // Equal precedence is refused too: with 1.4.0 running, 1.4.0 and 1.3.9 give kNotNewer and 1.4.1
  // goes on.
  if (compare_precedence(*expected, *running) <= 0) {
    return {Error::kNotNewer, std::string(expected_text) + " against " + std::string(running_text)};
  }
  return *expected;
}

// An install already switched to `target` awaits the restart; what "current" leads to must start
// all the same, or "current" goes back to the running version (when its folder is still there).
Status recheck_switched(const fs::path& prefix, const fs::path& target, const VersionCheck& check,
                        std::string_view running_version) {
  const std::string version_name = target.filename().string();
  auto starts = check_version_folder(target, check, version_name);
  if (starts) return starts;
  const auto running = parse_version(running_version);
  std::error_code error;
  if (running && fs::is_directory(prefix / running->to_string(), error)) {
    // The empty callback keeps this step back from being reported as progress of the install.
    if (auto back = switch_current(prefix, running->to_string(), {}); !back) return back;
  }
  // After a successful step back the caller still gets the failed start check.
  return starts;
}

}  // namespace

bool check_valid_installed(const fs::path& prefix) {
  std::error_code error;
  if (prefix.empty() || !fs::is_directory(prefix, error)) return false;
  // Creating and renaming entries in a folder takes both write and search permission on it.
  if (access(prefix.c_str(), W_OK | X_OK) != 0) return false;
  return current_folder(prefix).has_value();
}

std::optional<fs::path> locate_install_prefix(const fs::path& executable) {
  std::error_code error;
  const auto resolved = fs::canonical(executable, error);
  if (error) return std::nullopt;
  // Climbs from the executable's folder until a sibling "current" resolves to the folder at hand.
  // For /opt/app/1.2.0/bin/example-app it tries bin, then 1.2.0, where /opt/app/current matches
  // and /opt/app is returned. An executable in a version that is not current finds nothing; the
  // climb ends at the root.
  for (auto folder = resolved.parent_path(); folder.has_relative_path();
       folder = folder.parent_path()) {
    const auto link = folder.parent_path() / kCurrentLinkName;
    if (!fs::is_symlink(fs::symlink_status(link, error))) continue;
    if (fs::canonical(link, error) == folder && !error) return folder.parent_path();
  }
  return std::nullopt;
}

// Turns /opt/app/1.2.0/bin/example-app into /opt/app/current/bin/example-app, a path that leads to
// the new version after a switch.
std::optional<fs::path> stable_executable_path(const fs::path& executable) {
  const auto prefix = locate_install_prefix(executable);
  if (!prefix) return std::nullopt;
  std::error_code error;
  const auto current = fs::canonical(*prefix / kCurrentLinkName, error);
  if (error) return std::nullopt;
  const auto inside = fs::canonical(executable, error).lexically_relative(current);
  if (error || inside.empty()) return std::nullopt;
  return *prefix / kCurrentLinkName / inside;
}

Status install_package(const InstallRequest& request,
                       const std::function<void(InstallStep)>& reached) {
  auto version = newer_version(request.expected_version, request.running_version);
  if (!version) return version.failure();
  if (!check_valid_installed(request.prefix)) {
    return {Error::kPrefixNotWritable, request.prefix.string()};
  }
  if (auto verified = minisign::verify_with_settings(request.pubkey_setting, request.signature,
                                                     request.package);
      !verified) {
    return verified;
  }
  if (reached) reached(InstallStep::kVerified);

  std::error_code error;
  // Real path: the extractor refuses to write through any symbolic link on the way.
  const auto prefix = fs::canonical(request.prefix, error);
  if (error) return {Error::kFileSystem, error.message()};
  auto staging_path = make_unique_folder(prefix, kStagingPrefix);
  if (!staging_path) return staging_path.failure();
  ScopedFolder staging(*staging_path);
  if (auto unpacked = extract_package(request.package, staging.path(), request.limits); !unpacked) {
    return unpacked;
  }
  auto inside = read_package_version(staging.path());
  if (!inside) return inside.failure();
  // The signature covers the package but not expected_version. Comparing with the signed VERSION
  // keeps an older, validly signed package from being installed under a newer number.
  if (!(*inside == *version)) {
    return {Error::kPackageVersionMismatch,
            inside->to_string() + " instead of " + version->to_string()};
  }
  const std::string version_name = version->to_string();
  // Without a check in the request the default one applies, which refuses every package.
  const VersionCheck none;
  const VersionCheck& check = request.check ? *request.check : none;
  if (auto starts = check_version_folder(staging.path(), check, version_name); !starts) {
    return starts;
  }
  if (reached) reached(InstallStep::kUnpacked);

  const auto target = prefix / version_name;
  // The live folder must not be moved aside by place_version_folder(), so a version that is
  // already current is only checked again; the staging copy goes with its guard.
  if (is_current(prefix, target))
    return recheck_switched(prefix, target, check, request.running_version);
  if (auto placed = place_version_folder(staging.path(), target); !placed) return placed;
  // The folder now lives under its version's name, so the guard of the old path has nothing left
  // to remove.
  staging.keep();
  ScopedFolder placed(target);
  if (reached) reached(InstallStep::kPlaced);

  if (auto switched = switch_current(prefix, version_name, reached); !switched) return switched;
  placed.keep();
  if (reached) reached(InstallStep::kSwitched);
  return Done{};
}

Status remove_stale_versions(const fs::path& prefix) {
  const auto keep = current_folder(prefix);
  // Without a valid "current" there is no telling which version is in use, so nothing is deleted.
  if (!keep) return Done{};
  std::error_code error;
  fs::directory_iterator it(prefix, error);
  if (error) return {Error::kFileSystem, error.message()};
  for (const auto& entry : it) {
    const auto name = entry.path().filename().string();
    const bool leftover = starts_with(name, kStagingPrefix) || starts_with(name, kLinkPrefix) ||
                          starts_with(name, kTrashPrefix);
    // Entries that are neither leftovers nor named as a version, "current" among them, stay.
    if (leftover || is_other_version(entry.path(), *keep)) remove_quietly(entry.path());
  }
  return Done{};
}

}  // namespace platform::updater
