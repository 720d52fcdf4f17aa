#pragma once
// The native view a window shows over its web view when the page's address cannot be reached.
#include <functional>
#include <string>

#include "gtk/backend.hpp"

namespace platform::gtk {

// Whether a failed main-frame load means the address could not be reached: not a load the user
// or a newer navigation cancelled, nor one the navigation policy refused or handed elsewhere.
bool is_unreachable(const GError* error);

// Shows the window's notice over its page, for `failed_url`; `retry` is called with that address.
// A view already shown is replaced.
void show_load_failure(WindowRec& rec, const std::string& failed_url,
                       std::function<void(const std::string& url)> retry);
// Takes the view away, if one is shown.
void hide_load_failure(WindowRec& rec);

// Runs `overdue` on the main loop once the window's bound on an uncommitted load has passed
// (nothing when its notice sets none); a bound already running starts again.
void start_commit_bound(WindowRec& rec, std::function<void()> overdue);
// Ends the bound, if one runs: the load committed, failed or was stopped, or the window goes.
void end_commit_bound(WindowRec& rec);

}  // namespace platform::gtk
