#pragma once
// The language table the menus take their texts from. This is the one place that loads it, so
// that the program's shared table loader can take its place without touching the menus.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app.hpp"

namespace menu {

// The table of the user's language, read afresh on each call. The tables are part of the
// installation: one that cannot be read is a broken installation and ends the process.
nlohmann::json load_menu_table(platform::App& app);

// The text at `ns` and then `key`, exactly as stored; none when it is missing or not a string.
std::optional<std::string> menu_text(const nlohmann::json& table, std::string_view ns,
                                     std::string_view key);

// The language code of a locale tag, as the menus choose their table ("zh-Hans-CN" -> "cn").
std::string menu_language_code(std::string_view tag);

}  // namespace menu
