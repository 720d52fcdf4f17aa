/*
 * Finds a command by its exact name; the position in kCommandNames is the enum value, so
 * "update_theme" gives 0.
 */
#include "main/commands/command_names.hpp"

#include <algorithm>

namespace app {

std::optional<Command> find_command(std::string_view name) {
  const auto it = std::find(kCommandNames.begin(), kCommandNames.end(), name);
  if (it == kCommandNames.end()) return std::nullopt;
  return static_cast<Command>(it - kCommandNames.begin());
}

}  // namespace app
