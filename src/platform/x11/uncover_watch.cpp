#include "x11/uncover_watch.hpp"

#include <X11/extensions/Xdamage.h>
#include <cairo.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <optional>

namespace platform::x11 {
namespace {

using Clock = std::chrono::steady_clock;

struct RegionFree {
  void operator()(cairo_region_t* r) const { cairo_region_destroy(r); }
};
using Region = std::unique_ptr<cairo_region_t, RegionFree>;

// The server's errors while it is set (a window gone meanwhile) end nothing.
class Trap {
 public:
  explicit Trap(GdkDisplay* display) : display_(display) {
    gdk_x11_display_error_trap_push(display_);
  }
  ~Trap() { gdk_x11_display_error_trap_pop_ignored(display_); }
  Trap(const Trap&) = delete;
  Trap& operator=(const Trap&) = delete;

 private:
  GdkDisplay* display_;
};

Region region_of(const XWindowAttributes& a) {
  const cairo_rectangle_int_t r{a.x, a.y, a.width + 2 * a.border_width,
                                a.height + 2 * a.border_width};
  return Region(cairo_region_create_rectangle(&r));
}

// The child of the root that holds `window` (its frame, under a window manager).
Window top_level_of(Display* display, Window window) {
  const Window root = DefaultRootWindow(display);
  for (int depth = 0; depth < 64; ++depth) {
    Window r = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &r, &parent, &children, &count)) return 0;
    if (children) XFree(children);
    if (parent == root || parent == 0) return window;
    window = parent;
  }
  return 0;
}

// A window under the area, the part of it the area uncovers, and what it has drawn there since.
struct Watched {
  Region part;
  Region drawn;
  std::optional<Clock::time_point> last;
};

class DamageWatch final : public UncoverWatch {
 public:
  DamageWatch(GdkDisplay* display, int event_base, std::vector<Watched> watched)
      : display_(display), event_base_(event_base), watched_(std::move(watched)) {
    Trap trap(display_);
    Display* d = GDK_DISPLAY_XDISPLAY(display_);
    damage_ = XDamageCreate(d, DefaultRootWindow(d), XDamageReportRawRectangles);
    gdk_window_add_filter(nullptr, &DamageWatch::filter, this);
  }
  ~DamageWatch() override {
    gdk_window_remove_filter(nullptr, &DamageWatch::filter, this);
    Trap trap(display_);
    XDamageDestroy(GDK_DISPLAY_XDISPLAY(display_), damage_);
  }
  DamageWatch(const DamageWatch&) = delete;
  DamageWatch& operator=(const DamageWatch&) = delete;

  bool redrawn(std::chrono::milliseconds quiet) override {
    const auto now = Clock::now();
    return std::all_of(watched_.begin(), watched_.end(), [&](const Watched& w) {
      if (!w.last) return false;
      Region left(cairo_region_copy(w.part.get()));
      cairo_region_subtract(left.get(), w.drawn.get());
      return cairo_region_is_empty(left.get()) || now - *w.last >= quiet;
    });
  }

 private:
  static GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent*, gpointer self) {
    const auto* event = static_cast<const XEvent*>(xevent);
    auto* watch = static_cast<DamageWatch*>(self);
    if (event->type != watch->event_base_ + XDamageNotify) return GDK_FILTER_CONTINUE;
    const auto& damage = *reinterpret_cast<const XDamageNotifyEvent*>(event);
    if (damage.damage != watch->damage_) return GDK_FILTER_CONTINUE;
    watch->drawn({damage.area.x, damage.area.y, damage.area.width, damage.area.height});
    return GDK_FILTER_REMOVE;
  }

  void drawn(const cairo_rectangle_int_t& r) {
    for (auto& w : watched_) {
      if (cairo_region_contains_rectangle(w.part.get(), &r) == CAIRO_REGION_OVERLAP_OUT) continue;
      cairo_region_union_rectangle(w.drawn.get(), &r);
      w.last = Clock::now();
    }
  }

  GdkDisplay* display_;
  int event_base_;
  std::vector<Watched> watched_;
  Damage damage_ = 0;
};

}  // namespace

std::unique_ptr<UncoverWatch> watch_uncovered(GdkDisplay* display,
                                              const std::vector<Window>& leaving) {
  if (!display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
  Display* d = GDK_DISPLAY_XDISPLAY(display);
  Trap trap(display);
  int event_base = 0, error_base = 0;
  if (!XDamageQueryExtension(d, &event_base, &error_base)) return nullptr;

  std::vector<Window> tops;
  for (Window w : leaving)
    if (Window top = top_level_of(d, w)) tops.push_back(top);
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return nullptr;
  const std::vector<Window> stack(children, children + count);  // from the bottom up
  if (children) XFree(children);

  // The area the leaving windows cover, and how far up the stack they reach.
  Region area(cairo_region_create());
  std::size_t top = 0;
  for (std::size_t i = 0; i < stack.size(); ++i) {
    if (std::find(tops.begin(), tops.end(), stack[i]) == tops.end()) continue;
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, stack[i], &a) || a.map_state != IsViewable) continue;
    cairo_region_union(area.get(), region_of(a).get());
    top = i + 1;
  }
  // From the top down, each viewable window under them takes what is left of the area over it.
  std::vector<Watched> watched;
  for (std::size_t i = top; i-- > 0 && !cairo_region_is_empty(area.get());) {
    if (std::find(tops.begin(), tops.end(), stack[i]) != tops.end()) continue;
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, stack[i], &a) || a.map_state != IsViewable ||
        a.c_class == InputOnly)
      continue;
    Region part = region_of(a);
    cairo_region_intersect(part.get(), area.get());
    if (cairo_region_is_empty(part.get())) continue;
    cairo_region_subtract(area.get(), part.get());
    watched.push_back({std::move(part), Region(cairo_region_create()), std::nullopt});
  }
  if (watched.empty()) return nullptr;
  return std::make_unique<DamageWatch>(display, event_base, std::move(watched));
}

}  // namespace platform::x11
