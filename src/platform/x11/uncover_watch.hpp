#pragma once
// What the program's windows leave behind as they go: the windows under them redraw the area on
// their own time. A watch follows the server's damage reports from before the windows go (read as
// the toolkit reads the display's events, so while the main loop runs), and tells once each
// window under them has drawn its part.
#include <X11/Xlib.h>
#include <gdk/gdk.h>

#include <chrono>
#include <functional>
#include <memory>

namespace platform::x11 {

class UncoverWatch {
 public:
  virtual ~UncoverWatch() = default;
  // Once the program's windows have gone: the area that those on the screen at the start and
  // gone now covered is shared out among the windows under them. False when there is nothing
  // to wait for (only the root's background under them, which the server paints itself).
  virtual bool aim() = 0;
  // From the reports that have come since: true once every window under the area has drawn all
  // of its part, or drawn some and then nothing for `quiet` (a window may leave parts of its own
  // background to the server, which draws them at once).
  virtual bool redrawn(std::chrono::milliseconds quiet) const = 0;
};

// Starts watching, before the program's windows go; null without damage reports.
std::unique_ptr<UncoverWatch> watch_uncovering(GdkDisplay* display);

// Runs `uncover`, then `then` from the main loop once what it uncovered has been redrawn, or
// after `bound` at the latest.
void after_uncovered_redrawn(GdkDisplay* display, const std::function<void()>& uncover,
                             std::function<void()> then, std::chrono::milliseconds bound);

}  // namespace platform::x11
