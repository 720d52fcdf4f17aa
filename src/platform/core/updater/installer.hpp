#pragma once
// Installing an update on Linux, into an install prefix of the layout in platform/updater.hpp.
//
// An update package is a signed .tar.gz of one version folder's contents: its members are named
// relative to the folder ("bin/example-app", "./VERSION" alike), and the file "VERSION" at its
// root holds the package's semantic version (one line). The installer verifies the signature,
// unpacks into a new hidden sibling folder, checks VERSION and that the folder holds a program
// that starts (version_check.hpp), renames the folder to its version and then swaps "current"
// in one rename. Until that rename the running version is untouched,
// so a failed or interrupted install leaves it whole; the folders of other versions and the
// leftovers of interrupted installs are removed by remove_stale_versions() at a later start.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "platform/core/updater/package_archive.hpp"
#include "platform/updater.hpp"
#include "platform/updater/result.hpp"

namespace platform::updater {

inline constexpr std::string_view kCurrentLinkName = "current";
inline constexpr std::string_view kVersionFileName = "VERSION";

struct InstallRequest {
  std::filesystem::path prefix;
  std::span<const std::uint8_t> package;
  std::string_view pubkey_setting;    // Base64 of the minisign public-key file
  std::string_view signature;         // Base64 of the package's .minisig file
  std::string_view expected_version;  // the release document's version
  std::string_view running_version;
  // What the version folder must hold; none refuses every package.
  const VersionCheck* check = nullptr;
  ExtractLimits limits;
};

// The points an install passes, in order; an observer may record them (an install cut short
// after any of them must leave "current" on the running version).
enum class InstallStep { kVerified, kUnpacked, kPlaced, kLinkPrepared, kSwitched };

Status install_package(const InstallRequest& request,
                       const std::function<void(InstallStep)>& reached = {});

}  // namespace platform::updater
