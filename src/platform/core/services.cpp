/*
 * Builds handlers that answer a page's commands with JSON text, and reads the saved theme for use
 * at startup. Each handler picks its answer by the name command_name takes from the command, and
 * rejects what it does not know. The theme handler and the startup path share saved_theme_choice,
 * so both fall back to "auto" in the same cases.
 */
#include "platform/services.hpp"

#include <filesystem>
#include <nlohmann/json.hpp>

#include "platform/core/command_name.hpp"
#include "platform/os_info.hpp"
#include "platform/regular_file.hpp"

namespace platform {

namespace {
using json = nlohmann::json;
}  // namespace

ServiceHandler make_os_service() {
  return [](App&, const InvocationPtr& invocation) {
    std::string name = command_name(invocation->command());
    if (name == "locale") {
      invocation->resolve(json(system_locale()).dump());
    } else if (name == "family") {
      invocation->resolve(json(os_family()).dump());
    } else {
      invocation->reject(json("command " + invocation->command() + " not allowed").dump());
    }
  };
}

std::string saved_theme_choice(const std::string& data_dir) {
  // Read before any window exists: a pipe planted at the name must not hold up the start.
  constexpr std::size_t kLongestChoice = 256;
  // No data folder: a bare "theme" would be looked for wherever the program was started.
  if (data_dir.empty()) return "auto";
  // A missing, unreadable or overlong file leaves no text, which counts as no choice.
  FileRead read = read_regular_file(std::filesystem::path(data_dir) / "theme", kLongestChoice);
  if (!read.text) return "auto";
  // Only the first line counts: "dark\nx" gives "dark". Without a line break find returns npos,
  // and substr keeps the whole text.
  const std::string value = read.text->substr(0, read.text->find('\n'));
  return value == "light" || value == "dark" ? value : "auto";
}

// "auto" and anything else unknown give nullopt, so no theme is forced.
std::optional<Theme> initial_window_theme(const std::string& saved_choice) {
  if (saved_choice == "light") return Theme::Light;
  if (saved_choice == "dark") return Theme::Dark;
  return std::nullopt;
}

ServiceHandler make_theme_service(std::string data_dir) {
  // The file is read again on each call, so a changed choice shows without a restart.
  return [data_dir = std::move(data_dir)](App&, const InvocationPtr& invocation) {
    if (command_name(invocation->command()) == "get_theme") {
      invocation->resolve(json(saved_theme_choice(data_dir)).dump());
    } else {
      invocation->reject(json("command " + invocation->command() + " not allowed").dump());
    }
  };
}

ServiceHandler unavailable_service(std::string name) {
  return [name = std::move(name)](App&, const InvocationPtr& invocation) {
    invocation->reject(
        json("the " + name + " service is not available in this build: " + invocation->command())
            .dump());
  };
}

}  // namespace platform
