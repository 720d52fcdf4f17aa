#pragma once
// The platform services that pages reach as "plugin:<service>|<command>".
#include <optional>
#include <string>

#include "platform/app.hpp"

namespace platform {

// "plugin:os|locale" and "plugin:os|family".
ServiceHandler make_os_service();

// "plugin:theme|get_theme": the stored choice ("auto" when none is stored).
ServiceHandler make_theme_service(std::string data_dir);
// The stored choice itself: "light", "dark" or "auto".
std::string saved_theme_choice(const std::string& data_dir);
// The fixed theme that the stored choice gives every configured window; nothing follows the system.
std::optional<Theme> initial_window_theme(const std::string& saved_choice);

// A service whose commands all answer that it is not available (yet) in this build.
ServiceHandler unavailable_service(std::string name);

}  // namespace platform
