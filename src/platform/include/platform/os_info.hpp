#pragma once
// What the program learns about the system it runs on.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

std::string os_family();   // "linux"
std::string os_version();  // from os-release, else the kernel release
std::string os_arch();     // uname -m

// The user's preferred language as a tag ("ko-KR"): the first entry of LANGUAGE, then LC_ALL,
// LC_MESSAGES, LANG; "ko-KR" when none of them names a locale.
std::string system_locale();
// The same, reading variables through `getenv` (tests pass their own).
std::string system_locale_from(
    const std::function<std::optional<std::string>(const char*)>& getenv);
// "ko_KR.UTF-8" -> "ko-KR"; nothing for "", "C", "C.UTF-8", "POSIX".
std::optional<std::string> posix_locale_to_tag(const std::string& value);

// A variable of the process's environment, or nothing when it is unset.
using EnvironmentLookup = std::function<std::optional<std::string>(const char*)>;
EnvironmentLookup environment_lookup();

// The user's home folder, through `getenv` and `password_home`: HOME, else the home that the
// password database gives the user (as GLib, and so the web engine, finds it); a value that is not
// an absolute path counts as none. Nothing when neither names one.
std::optional<std::string> home_folder_from(
    const EnvironmentLookup& getenv,
    const std::function<std::optional<std::string>()>& password_home);
// The home folder of the real user's entry in the password database, as it stands there.
std::optional<std::string> password_database_home();
// $XDG_DATA_HOME when it is an absolute path, else <home folder>/.local/share; nothing without a
// home folder.
std::optional<std::string> data_home_from(
    const EnvironmentLookup& getenv,
    const std::function<std::optional<std::string>()>& password_home);

// The data home (above) + "/" + the program's identifier, created on first use; empty for an
// identifier that is not one plain folder name (see is_plain_name) and when there is no data
// home: the program then keeps nothing on disk.
std::string data_dir(std::string_view identifier);
// The folder of the running program's resources (the executable's folder).
std::string resource_dir();

}  // namespace platform
