#include "platform/os_info.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

#include "platform/file_names.hpp"
#include "platform/regular_file.hpp"
#include "platform/text.hpp"

namespace platform {

std::string os_family() {
  return "linux";
}

std::string os_version() {
  constexpr std::size_t kMaxReleaseFileBytes = 64 * 1024;
  std::istringstream release(
      read_regular_file("/etc/os-release", kMaxReleaseFileBytes).text.value_or(""));
  std::string line;
  while (std::getline(release, line)) {
    if (line.rfind("VERSION_ID=", 0) != 0) continue;
    std::string value = line.substr(11);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    if (!value.empty()) return value;
  }
  utsname name{};
  return uname(&name) == 0 ? name.release : "";
}

std::string os_arch() {
  utsname name{};
  return uname(&name) == 0 ? name.machine : "";
}

std::optional<std::string> posix_locale_to_tag(const std::string& value) {
  if (value.empty() || value == "C" || value == "POSIX" || value.rfind("C.", 0) == 0)
    return std::nullopt;
  std::string base = value.substr(0, value.find_first_of(".@"));
  if (base.empty()) return std::nullopt;
  for (char& c : base)
    if (c == '_') c = '-';
  return base;
}

namespace {
bool is_absolute_path(const std::string& path) {
  return !path.empty() && path.front() == '/';
}

std::string preferred_locale(const std::function<std::optional<std::string>(const char*)>& getenv) {
  if (auto language = getenv("LANGUAGE")) {
    std::string first = language->substr(0, language->find(':'));
    if (auto tag = posix_locale_to_tag(first)) return *tag;
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (auto value = getenv(name))
      if (auto tag = posix_locale_to_tag(*value)) return *tag;
  return "ko-KR";
}
}  // namespace

EnvironmentLookup environment_lookup() {
  return [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
  };
}

std::string system_locale() {
  return system_locale_from(environment_lookup());
}

std::string system_locale_from(
    const std::function<std::optional<std::string>(const char*)>& getenv) {
  // A value that is not UTF-8 names no language this program knows, and it would end up in JSON
  // and on the pages: it counts as unset.
  return preferred_locale([&getenv](const char* name) -> std::optional<std::string> {
    auto value = getenv(name);
    if (value && !is_utf8(*value)) return std::nullopt;
    return value;
  });
}

std::optional<std::string> home_folder_from(
    const EnvironmentLookup& getenv,
    const std::function<std::optional<std::string>()>& password_home) {
  // A relative home would put the user's files wherever the program happens to be started.
  if (auto home = getenv("HOME"); home && is_absolute_path(*home)) return home;
  if (auto home = password_home(); home && is_absolute_path(*home)) return home;
  return std::nullopt;
}

std::optional<std::string> password_database_home() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
         buffer.size() < (1u << 20))
    buffer.resize(buffer.size() * 2);
  if (!found || !found->pw_dir) return std::nullopt;
  return std::string(found->pw_dir);
}

std::optional<std::string> data_home_from(
    const EnvironmentLookup& getenv,
    const std::function<std::optional<std::string>()>& password_home) {
  if (auto xdg = getenv("XDG_DATA_HOME"); xdg && is_absolute_path(*xdg)) return xdg;
  auto home = home_folder_from(getenv, password_home);
  if (!home) return std::nullopt;
  return (std::filesystem::path(*home) / ".local" / "share").string();
}

std::string data_dir(std::string_view identifier) {
  namespace fs = std::filesystem;
  // The identifier becomes one folder name: anything else could point outside the data home.
  if (!is_plain_name(identifier)) return "";
  // No home at all: nowhere of the user's own, and a shared folder such as /tmp would let any
  // other user make the folders on the way first.
  auto base = data_home_from(environment_lookup(), password_database_home);
  if (!base) return "";
  fs::path dir = fs::path(*base) / identifier;
  std::error_code ec;
  fs::create_directories(dir, ec);
  ::chmod(dir.c_str(), 0700);
  return dir.string();
}

std::string resource_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : exe.parent_path().string();
}

}  // namespace platform
