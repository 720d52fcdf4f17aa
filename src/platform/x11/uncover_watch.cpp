#include "x11/uncover_watch.hpp"

#include <X11/extensions/Xdamage.h>
#include <cairo.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "x11/error_trap.hpp"

namespace platform::x11 {
namespace {

using Clock = std::chrono::steady_clock;

struct RegionFree {
  void operator()(cairo_region_t* r) const { cairo_region_destroy(r); }
};
using Region = std::unique_ptr<cairo_region_t, RegionFree>;

std::optional<XWindowAttributes> attributes_of(Display* d, Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a)) return std::nullopt;
  return a;
}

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

// The children of the root, from the bottom up.
std::vector<Window> stack_of(Display* d) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return {};
  std::vector<Window> stack(children, children + count);
  if (children) XFree(children);
  return stack;
}

bool viewable(Display* d, Window w) {
  const auto a = attributes_of(d, w);
  return a && a->map_state == IsViewable;
}

// The program's windows on the screen (menus among them), by what holds them on the root.
std::vector<Window> own_on_screen(Display* d) {
  std::vector<Window> tops;
  GList* toplevels = gdk_screen_get_toplevel_windows(gdk_screen_get_default());
  for (GList* l = toplevels; l; l = l->next) {
    auto* window = static_cast<GdkWindow*>(l->data);
    if (!GDK_IS_X11_WINDOW(window) || !gdk_window_is_viewable(window)) continue;
    if (Window top = top_level_of(d, GDK_WINDOW_XID(window)); top && viewable(d, top))
      tops.push_back(top);
  }
  g_list_free(toplevels);
  return tops;
}

// A window under the area, the part of it the area uncovers, and what it has drawn there since.
struct Watched {
  Region part;
  Region drawn;
  std::optional<Clock::time_point> last;
};

class DamageWatch final : public UncoverWatch {
 public:
  DamageWatch(GdkDisplay* display, int event_base) : display_(display), event_base_(event_base) {
    ErrorTrap trap(display_);
    Display* d = GDK_DISPLAY_XDISPLAY(display_);
    before_ = own_on_screen(d);
    damage_ = XDamageCreate(d, DefaultRootWindow(d), XDamageReportRawRectangles);
    gdk_window_add_filter(nullptr, &DamageWatch::filter, this);
  }
  ~DamageWatch() override {
    gdk_window_remove_filter(nullptr, &DamageWatch::filter, this);
    ErrorTrap trap(display_);
    XDamageDestroy(GDK_DISPLAY_XDISPLAY(display_), damage_);
  }
  DamageWatch(const DamageWatch&) = delete;
  DamageWatch& operator=(const DamageWatch&) = delete;

  bool aim() override {
    Display* d = GDK_DISPLAY_XDISPLAY(display_);
    // What was drawn before the windows went (their own last frames among it) is not a redraw.
    after_serial_ = LastKnownRequestProcessed(d);
    ErrorTrap trap(display_);
    std::vector<Window> gone;
    for (Window w : before_)
      if (!viewable(d, w)) gone.push_back(w);
    const std::vector<Window> stack = stack_of(d);
    // The area the windows that went covered, and how far up the stack they reached.
    Region area(cairo_region_create());
    std::size_t top = 0;
    for (std::size_t i = 0; i < stack.size(); ++i) {
      if (std::find(gone.begin(), gone.end(), stack[i]) == gone.end()) continue;
      if (const auto a = attributes_of(d, stack[i])) {
        cairo_region_union(area.get(), region_of(*a).get());
        top = i + 1;
      }
    }
    // From the top down, each viewable window under them takes what is left of the area over it.
    for (std::size_t i = top; i-- > 0 && !cairo_region_is_empty(area.get());) {
      const auto a = attributes_of(d, stack[i]);
      if (!a || a->map_state != IsViewable || a->c_class == InputOnly) continue;
      Region part = region_of(*a);
      cairo_region_intersect(part.get(), area.get());
      if (cairo_region_is_empty(part.get())) continue;
      cairo_region_subtract(area.get(), part.get());
      watched_.push_back({std::move(part), Region(cairo_region_create()), std::nullopt});
    }
    for (const auto& r : early_) drawn(r);
    early_.clear();
    aimed_ = true;
    return !watched_.empty();
  }

  bool redrawn(std::chrono::milliseconds quiet) const override {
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
    if (damage.serial < watch->after_serial_) return GDK_FILTER_REMOVE;
    const cairo_rectangle_int_t r{damage.area.x, damage.area.y, damage.area.width,
                                  damage.area.height};
    if (watch->aimed_)
      watch->drawn(r);
    else
      watch->early_.push_back(r);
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
  std::vector<Window> before_;
  Damage damage_ = 0;
  bool aimed_ = false;
  unsigned long after_serial_ = 0;
  std::vector<cairo_rectangle_int_t> early_;
  std::vector<Watched> watched_;
};

// A window that has drawn part of what it uncovered and then nothing for this long (about three
// frames) has drawn what it means to.
constexpr auto kQuiet = std::chrono::milliseconds(50);
constexpr guint kPollMs = 4;

struct Wait {
  std::unique_ptr<UncoverWatch> watch;
  Clock::time_point give_up;
  std::function<void()> then;
};

gboolean poll_wait(gpointer data) {
  auto* wait = static_cast<Wait*>(data);
  if (!wait->watch->redrawn(kQuiet) && Clock::now() < wait->give_up) return G_SOURCE_CONTINUE;
  const std::function<void()> then = std::move(wait->then);
  then();
  return G_SOURCE_REMOVE;
}

}  // namespace

std::unique_ptr<UncoverWatch> watch_uncovering(GdkDisplay* display) {
  if (!display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
  int event_base = 0, error_base = 0;
  if (!XDamageQueryExtension(GDK_DISPLAY_XDISPLAY(display), &event_base, &error_base))
    return nullptr;
  return std::make_unique<DamageWatch>(display, event_base);
}

void after_uncovered_redrawn(GdkDisplay* display, const std::function<void()>& uncover,
                             std::function<void()> then, std::chrono::milliseconds bound) {
  auto watch = watch_uncovering(display);
  uncover();
  if (!watch || !watch->aim()) {
    then();
    return;
  }
  // The source owns the wait, which goes with it.
  auto wait = std::make_unique<Wait>(Wait{std::move(watch), Clock::now() + bound, std::move(then)});
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, kPollMs, poll_wait, wait.release(),
      +[](gpointer p) { delete static_cast<Wait*>(p); });
}

}  // namespace platform::x11
