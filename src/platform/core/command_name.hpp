#pragma once
// A service's command as its handler knows it: "plugin:store|get" is "get".
#include <string>

namespace platform {

inline std::string command_name(const std::string& command) {
  auto bar = command.find('|');
  return bar == std::string::npos ? command : command.substr(bar + 1);
}

}  // namespace platform
