// Screen grabs on X11: RandR 1.5 monitors for the screen list; the root window's pixels through
// MIT-SHM (one copy fewer, several times faster for a full screen), else XGetImage. Both run on
// GDK's display connection, so the server has carried out every earlier request of the program
// (an overlay's unmapping among them) before it reads a pixel.
#include "x11/screen_grab.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <gdk/gdkx.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "platform/core/pixel_rows.hpp"

namespace platform::x11 {
namespace {

// How long a compositing manager gets to repaint the screen without the windows just unmapped:
// a few frames. Without one the server repaints what they uncovered at once.
constexpr auto kCompositorRepaint = std::chrono::milliseconds(50);

struct XImageFree {
  void operator()(XImage* image) const { XDestroyImage(image); }
};
using XImagePtr = std::unique_ptr<XImage, XImageFree>;

// A shared-memory segment attached to this process; removed once the server lets go of it too.
class SharedSegment {
 public:
  SharedSegment() = default;
  ~SharedSegment() {
    if (info_.shmaddr) shmdt(info_.shmaddr);
    if (info_.shmid >= 0 && !removed_) shmctl(info_.shmid, IPC_RMID, nullptr);
  }
  SharedSegment(const SharedSegment&) = delete;
  SharedSegment& operator=(const SharedSegment&) = delete;
  bool allocate(std::size_t bytes) {
    info_.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (info_.shmid < 0) return false;
    void* at = shmat(info_.shmid, nullptr, 0);
    if (at == reinterpret_cast<void*>(-1)) return false;
    info_.shmaddr = static_cast<char*>(at);
    info_.readOnly = False;
    return true;
  }
  // The image made for this segment keeps this address.
  XShmSegmentInfo* info() { return &info_; }
  // Once the server has attached it: the segment then ends with the last detach, crash or not.
  void remove() {
    shmctl(info_.shmid, IPC_RMID, nullptr);
    removed_ = true;
  }

 private:
  XShmSegmentInfo info_{0, -1, nullptr, False};
  bool removed_ = false;
};

// The server's errors while the trap is set are collected instead of ending the program.
class ErrorTrap {
 public:
  explicit ErrorTrap(GdkDisplay* display) : display_(display) {
    gdk_x11_display_error_trap_push(display_);
  }
  ~ErrorTrap() {
    if (!popped_) gdk_x11_display_error_trap_pop_ignored(display_);
  }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;
  // Waits for the server; true when none of the requests since the push failed.
  bool clean() {
    popped_ = true;
    return gdk_x11_display_error_trap_pop(display_) == 0;
  }

 private:
  GdkDisplay* display_;
  bool popped_ = false;
};

PixelLayout layout_of(const XImage& image, const Visual& visual) {
  return {image.bits_per_pixel, image.byte_order == MSBFirst,
          static_cast<std::uint32_t>(visual.red_mask),
          static_cast<std::uint32_t>(visual.green_mask),
          static_cast<std::uint32_t>(visual.blue_mask)};
}

GrabResult to_image(const XImage& ximage, const Visual& visual, const GrabRect& r) {
  Image image;
  image.width = static_cast<int>(r.width);
  image.height = static_cast<int>(r.height);
  if (!append_rgba(reinterpret_cast<const std::uint8_t*>(ximage.data),
                   static_cast<std::size_t>(ximage.bytes_per_line), r.width, r.height,
                   layout_of(ximage, visual), image.rgba))
    return std::string("the screen's pixel format is not one this program reads");
  return image;
}

class X11ScreenGrab final : public ScreenGrab {
 public:
  std::vector<GrabScreen> screens() override;
  GrabResult grab(const GrabScreen& screen, const GrabArea& area) override;

 private:
  std::optional<GrabResult> grab_shared(GdkDisplay* gdk_display, const GrabRect& r);
  GrabResult grab_plain(GdkDisplay* gdk_display, const GrabRect& r);
};

GdkDisplay* x11_display() {
  GdkDisplay* display = gdk_display_get_default();
  return display && GDK_IS_X11_DISPLAY(display) ? display : nullptr;
}

std::vector<GrabScreen> X11ScreenGrab::screens() {
  GdkDisplay* gdk_display = x11_display();
  if (!gdk_display) return {};
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display);
  std::vector<GrabScreen> list;
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (XRRQueryExtension(display, &event_base, &error_base) &&
      XRRQueryVersion(display, &major, &minor) && (major > 1 || (major == 1 && minor >= 5))) {
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
    for (int i = 0; monitors && i < count; ++i) {
      const auto& m = monitors[i];
      if (m.width > 0 && m.height > 0)
        list.push_back({m.x, m.y, static_cast<std::uint32_t>(m.width),
                        static_cast<std::uint32_t>(m.height), 1.0f});
    }
    if (monitors) XRRFreeMonitors(monitors);
  }
  // A server without monitors of its own is one screen.
  if (list.empty()) {
    const int n = DefaultScreen(display);
    list.push_back({0, 0, static_cast<std::uint32_t>(DisplayWidth(display, n)),
                    static_cast<std::uint32_t>(DisplayHeight(display, n)), 1.0f});
  }
  return list;
}

// The rectangle cut to the root window: the server refuses a grab that leaves it, and a screen
// list read earlier may be out of date.
std::optional<GrabRect> on_root(Display* display, GrabRect r) {
  const int n = DefaultScreen(display);
  const std::int64_t right = std::min<std::int64_t>(r.x + r.width, DisplayWidth(display, n));
  const std::int64_t bottom = std::min<std::int64_t>(r.y + r.height, DisplayHeight(display, n));
  r.x = std::max<std::int64_t>(r.x, 0);
  r.y = std::max<std::int64_t>(r.y, 0);
  if (right <= r.x || bottom <= r.y) return std::nullopt;
  r.width = right - r.x;
  r.height = bottom - r.y;
  return r;
}

bool compositing(Display* display) {
  const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
  const Atom selection = XInternAtom(display, name.c_str(), False);
  return XGetSelectionOwner(display, selection) != None;
}

GrabResult X11ScreenGrab::grab(const GrabScreen& screen, const GrabArea& area) {
  GdkDisplay* gdk_display = x11_display();
  if (!gdk_display) return std::string("no X11 display");
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display);
  auto rect = grab_rectangle(screen, area);
  if (rect) rect = on_root(display, *rect);
  if (!rect) return std::string("nothing of the area lies on the screen");
  XSync(display, False);
  if (compositing(display)) std::this_thread::sleep_for(kCompositorRepaint);
  if (auto shared = grab_shared(gdk_display, *rect)) return std::move(*shared);
  return grab_plain(gdk_display, *rect);
}

// None when shared memory is not to be had (a remote server, no extension, no segment), so that
// the plain grab is tried.
std::optional<GrabResult> X11ScreenGrab::grab_shared(GdkDisplay* gdk_display, const GrabRect& r) {
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display);
  if (!XShmQueryExtension(display)) return std::nullopt;
  const int n = DefaultScreen(display);
  Visual* visual = DefaultVisual(display, n);
  SharedSegment segment;
  XImagePtr image(XShmCreateImage(display, visual, DefaultDepth(display, n), ZPixmap, nullptr,
                                  segment.info(), static_cast<unsigned>(r.width),
                                  static_cast<unsigned>(r.height)));
  if (!image) return std::nullopt;
  if (!segment.allocate(static_cast<std::size_t>(image->bytes_per_line) * image->height))
    return std::nullopt;
  image->data = segment.info()->shmaddr;
  // The pixels belong to the segment, not to the image.
  struct Unlink {
    XImage* image;
    ~Unlink() { image->data = nullptr; }
  } unlink{image.get()};
  ErrorTrap trap(gdk_display);
  if (!XShmAttach(display, segment.info())) return std::nullopt;
  XSync(display, False);
  segment.remove();
  const bool read = XShmGetImage(display, DefaultRootWindow(display), image.get(),
                                 static_cast<int>(r.x), static_cast<int>(r.y), AllPlanes);
  XShmDetach(display, segment.info());
  if (!trap.clean() || !read) return std::nullopt;
  return to_image(*image, *visual, r);
}

GrabResult X11ScreenGrab::grab_plain(GdkDisplay* gdk_display, const GrabRect& r) {
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display);
  Visual* visual = DefaultVisual(display, DefaultScreen(display));
  ErrorTrap trap(gdk_display);
  XImagePtr image(XGetImage(display, DefaultRootWindow(display), static_cast<int>(r.x),
                            static_cast<int>(r.y), static_cast<unsigned>(r.width),
                            static_cast<unsigned>(r.height), AllPlanes, ZPixmap));
  if (!trap.clean() || !image) return std::string("the X server refused the grab");
  return to_image(*image, *visual, r);
}

}  // namespace

std::unique_ptr<ScreenGrab> make_screen_grab() {
  return std::make_unique<X11ScreenGrab>();
}

}  // namespace platform::x11
