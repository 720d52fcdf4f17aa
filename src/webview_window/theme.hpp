#pragma once
// The colour theme that every window follows: the pages' "color-theme" attribute and the title
// bar's colour variant.
#include <optional>
#include <string>
#include <string_view>

#include "platform/app.hpp"

namespace app {

// The theme the windows have, which on this desktop is its colour preference; none when there is
// no window to ask. Any thread.
std::optional<platform::Theme> get_current_theme(platform::App& app);

// Applies `theme` to every window, visible or hidden: "system" becomes "dark" or "light" by the
// current theme, any other text goes to the pages unchanged; only exactly "dark" gives a dark
// title bar. Without a current theme, reports it and changes nothing. Any thread.
void update_theme(platform::App& app, const std::string& theme);

// The name update_theme hands to the pages.
std::string resolve_theme_name(const std::string& theme, platform::Theme current);

// The arguments of the theme script for `name` (a JSON object text).
std::string theme_script_args(const std::string& name);

// Tells crash reporting that no window could tell its theme.
void report_theme_failure();

}  // namespace app
