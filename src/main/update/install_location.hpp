#pragma once
// Where the running program is installed, found once at start: after an update has switched
// "current" to the new version, the running executable no longer lies under it, so the place
// cannot be found again later.
#include <filesystem>
#include <optional>

namespace app {

struct InstallLocation {
  std::optional<std::filesystem::path> prefix;             // empty when not run from an install
  std::optional<std::filesystem::path> stable_executable;  // <prefix>/current/...
};

// Reads /proc/self/exe; call once at start.
InstallLocation find_install_location();

// The process-wide value, set once at start and read by the commands.
void set_install_location(InstallLocation location);
InstallLocation install_location();

}  // namespace app
