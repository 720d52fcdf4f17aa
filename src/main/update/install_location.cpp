/*
 * Derives the install prefix and stable executable path from the running executable's link, and
 * keeps one process-wide copy of them under a mutex.
 */
#include "main/update/install_location.hpp"

#include <mutex>
#include <system_error>

#include "platform/updater.hpp"

namespace app {

namespace {

std::mutex location_mutex;
InstallLocation location_value;  // guarded by location_mutex

}  // namespace

InstallLocation find_install_location() {
  std::error_code error;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  // With an unreadable link both fields stay empty, so callers see no install prefix.
  if (error) return {};
  return {platform::updater::locate_install_prefix(executable),
          platform::updater::stable_executable_path(executable)};
}

void set_install_location(InstallLocation location) {
  std::lock_guard lock(location_mutex);
  location_value = std::move(location);
}

InstallLocation install_location() {
  std::lock_guard lock(location_mutex);
  return location_value;
}

}  // namespace app
