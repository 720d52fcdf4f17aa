#pragma once
// The floor of the overlay's opening: a bare native window, built ahead and kept hidden, that
// paints a screen's picture and says when it has taken a press; and a watcher on a display
// connection of its own that, as soon as a window the size of the screen is mapped, presses and
// releases the primary button over it through XTest, as a user who drags at once would.
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/screen_grab.hpp"

namespace bench {

class BareOverlay {
 public:
  // `pressed` runs on the main thread at the window's first press of each showing.
  BareOverlay(int width, int height, std::function<void()> pressed);
  BareOverlay(const BareOverlay&) = delete;
  BareOverlay& operator=(const BareOverlay&) = delete;
  // Shows the window painting `picture` (null: none). Main thread.
  void show(platform::ScreenPicturePtr picture);
  void hide();

 private:
  static gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer self);
  static gboolean on_press(GtkWidget*, GdkEventButton*, gpointer self);
  GtkWidget* window_ = nullptr;
  platform::ScreenPicturePtr picture_;
  std::function<void()> pressed_;
  bool taken_ = false;
};

using Clock = std::chrono::steady_clock;

class PressOnMap {
 public:
  // Watches the display named by DISPLAY for top-level windows of `width` x `height` or more.
  PressOnMap(int width, int height);
  ~PressOnMap();
  PressOnMap(const PressOnMap&) = delete;
  PressOnMap& operator=(const PressOnMap&) = delete;
  // The next such window to be mapped gets the press; `mapped()` then tells when it was mapped.
  void arm();
  bool fired() const { return fired_.load(); }
  Clock::time_point mapped() const { return mapped_at_.load(); }

 private:
  void run();
  int width_;
  int height_;
  std::atomic<bool> armed_{false};
  std::atomic<bool> fired_{false};
  std::atomic<bool> stop_{false};
  std::atomic<Clock::time_point> mapped_at_{};
  std::thread thread_;
};

}  // namespace bench
