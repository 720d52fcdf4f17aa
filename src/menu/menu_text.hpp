#pragma once
// Looks a menu text up in a loaded language table without ending the process, so the menu model
// can name the missing text itself.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace menu {

// The text at `ns` and then `key`, exactly as stored; none when it is missing or not a string.
std::optional<std::string> menu_text(const nlohmann::json& table, std::string_view ns,
                                     std::string_view key);

}  // namespace menu
