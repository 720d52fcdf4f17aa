#pragma once
// The screen-capture facility: the screens of the display and grabs of a rectangle of one of them
// as the display's rows of pixels. Only the backend talks to the display; the clipping rules are
// plain logic (grab_rectangle) so that they can be tested without one.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/pixel_rows.hpp"

namespace platform {

// A screen as the facility knows it, in physical pixels of the virtual desktop (the same
// coordinates as Monitor's position). `scale` is the facility's own factor for the screen, by
// which it multiplies the rectangles it is given; 1.0 where it works in physical pixels already.
struct GrabScreen {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float scale = 1.0f;
  bool operator==(const GrabScreen&) const = default;
};

// A rectangle relative to a screen's top-left corner.
struct GrabArea {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const GrabArea&) const = default;
};

// The part of the virtual desktop that a grab reads: the area times the screen's factor, moved to
// the screen and cut to it. Coordinates are absolute; width and height are never 0.
struct GrabRect {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool operator==(const GrabRect&) const = default;
};

// None when nothing of the area lies on the screen (or the factor is not a positive number).
std::optional<GrabRect> grab_rectangle(const GrabScreen& screen, const GrabArea& area);

// The pixels, or why there are none. The rows stay valid until the facility's next grab,
// picture or release.
using GrabResult = std::variant<PixelRows, std::string>;

// What one screen showed at the moment the facility took its picture. Its rows stay valid as long
// as anyone holds the picture.
class ScreenPicture {
 public:
  virtual ~ScreenPicture() = default;
  virtual const GrabScreen& screen() const = 0;
  // From the screen's top-left corner; no wider or higher than the screen.
  virtual const PixelRows& rows() const = 0;
};
using ScreenPicturePtr = std::shared_ptr<const ScreenPicture>;

// The rows of `area` of the picture (see grab_rectangle), pointing into the picture's own: no
// pixel is copied. None when nothing of the area lies on what the picture holds.
std::optional<PixelRows> cut(const ScreenPicture& picture, const GrabArea& area);

class ScreenGrab {
 public:
  virtual ~ScreenGrab() = default;
  // The screens in the display's order; empty when they cannot be listed.
  virtual std::vector<GrabScreen> screens() = 0;
  // Reads `area` of `screen` (see grab_rectangle): from the picture of that screen while one is
  // held (take_pictures), else as it is on the screen once the display has carried out every
  // request the program made before. Main thread.
  virtual GrabResult grab(const GrabScreen& screen, const GrabArea& area) = 0;
  // A picture of every screen as it is once the display has carried out every earlier request,
  // held (in place of any before) until release. Empty when none can be taken. Main thread.
  virtual std::vector<ScreenPicturePtr> take_pictures() { return {}; }
  // Runs `uncover`, which takes windows of the program off the screen, then, from the main loop,
  // `then` once the windows under them have redrawn what they uncovered, or after a short bound
  // at the latest: a picture taken at once would still hold the program's pixels there. Main
  // thread; where there is nothing to watch, both at once.
  virtual void after_uncovered_redrawn(const std::function<void()>& uncover,
                                       std::function<void()> then) {
    uncover();
    then();
  }
  // The pictures held now.
  virtual std::vector<ScreenPicturePtr> pictures() const { return {}; }
  // Gives back the pictures and whatever the last grab holds. Main thread.
  virtual void release() {}
};

}  // namespace platform
