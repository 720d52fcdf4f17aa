#include "platform/os_info.hpp"

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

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

std::string system_locale() {
  return system_locale_from([](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
  });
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

std::string data_dir(std::string_view identifier) {
  namespace fs = std::filesystem;
  // The identifier becomes one folder name: anything else could point outside the data home.
  if (!is_plain_name(identifier)) return "";
  const char* xdg = std::getenv("XDG_DATA_HOME");
  fs::path base;
  if (xdg && *xdg == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = fs::path(home ? home : "/tmp") / ".local" / "share";
  }
  fs::path dir = base / identifier;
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
