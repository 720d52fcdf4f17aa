#pragma once
// What the program's windows leave behind as they go: the windows under them redraw the area on
// their own time. A watch follows the server's damage reports on its own connection, from before
// the windows go (read as the toolkit reads the display's events, so while the main loop runs),
// and tells once each window under them has drawn its part.
#include <X11/Xlib.h>
#include <gdk/gdk.h>

#include <chrono>
#include <memory>
#include <vector>

namespace platform::x11 {

class UncoverWatch {
 public:
  virtual ~UncoverWatch() = default;
  // From the reports that have come since: true once every window under the area has drawn all
  // of its part, or drawn some and then nothing for `quiet` (a window may leave parts of its own
  // background to the server, which draws them at once).
  virtual bool redrawn(std::chrono::milliseconds quiet) = 0;
};

// Starts watching the area that the viewable windows `leaving` (this program's) cover, before they
// go. Null when there is nothing to wait for (only the root's background under them, which the
// server paints itself) or no damage reports to be had.
std::unique_ptr<UncoverWatch> watch_uncovered(GdkDisplay* display,
                                              const std::vector<Window>& leaving);

}  // namespace platform::x11
