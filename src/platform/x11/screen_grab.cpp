// Screen grabs on X11: RandR 1.5 monitors for the screen list; the root window's pixels through
// MIT-SHM (one copy fewer, several times faster for a full screen), else XGetImage. Both run on
// GDK's display connection, so the server has carried out every earlier request of the program
// (a window's unmapping among them) before it reads a pixel. Pictures are whole screens read
// that way and kept; grabs of a screen with a picture are cut from it.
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
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "x11/error_trap.hpp"
#include "x11/uncover_watch.hpp"

namespace platform::x11 {
namespace {

// How long a compositing manager gets to repaint the screen without the windows just unmapped:
// a few frames. Without one the server repaints what they uncovered at once.
constexpr auto kCompositorRepaint = std::chrono::milliseconds(50);

// The longest wait for the windows under the program's to redraw what these uncovered: a client
// busy elsewhere, or one that never redraws, holds the capture up by this much at most. Ordinary
// clients answer an exposure within a frame or two; 400 ms leaves room for a loaded machine and
// is still short beside the user's own move from the click to the drag.
constexpr auto kRedrawBound = std::chrono::milliseconds(400);

struct XImageFree {
  void operator()(XImage* image) const { XDestroyImage(image); }
};
using XImagePtr = std::unique_ptr<XImage, XImageFree>;

// A shared-memory segment that the server has attached, for grabs of up to `capacity` bytes.
// Its pages are touched on both sides when it is made: on a busy machine the first touch of each
// page costs far more than reading a whole screen through it afterwards.
class SharedBuffer {
 public:
  static std::unique_ptr<SharedBuffer> make(GdkDisplay* gdk_display, std::size_t capacity) {
    std::unique_ptr<SharedBuffer> buffer(new SharedBuffer(gdk_display, capacity));
    return buffer->attached_ ? std::move(buffer) : nullptr;
  }
  ~SharedBuffer() {
    if (attached_) {
      ErrorTrap trap(display_);
      XShmDetach(GDK_DISPLAY_XDISPLAY(display_), &info_);
      trap.clean();
    }
    if (info_.shmaddr) shmdt(info_.shmaddr);
  }
  SharedBuffer(const SharedBuffer&) = delete;
  SharedBuffer& operator=(const SharedBuffer&) = delete;
  // Points `image` at this buffer.
  void hold(XImage& image) {
    image.data = info_.shmaddr;
    image.obdata = reinterpret_cast<char*>(&info_);
  }

 private:
  SharedBuffer(GdkDisplay* display, std::size_t capacity) : display_(display) {
    const int id = shmget(IPC_PRIVATE, capacity, IPC_CREAT | 0600);
    if (id < 0) return;
    void* at = shmat(id, nullptr, 0);
    if (at != reinterpret_cast<void*>(-1)) {
      info_.shmid = id;
      info_.shmaddr = static_cast<char*>(at);
      info_.readOnly = False;
      std::memset(info_.shmaddr, 0, capacity);
      ErrorTrap trap(display_);
      const bool sent = XShmAttach(GDK_DISPLAY_XDISPLAY(display_), &info_);
      attached_ = trap.clean() && sent;
    }
    // Gone once both sides have let go of it, whatever happens to the program.
    shmctl(id, IPC_RMID, nullptr);
  }

  GdkDisplay* display_;
  XShmSegmentInfo info_{0, -1, nullptr, False};
  bool attached_ = false;
};

// The image's rows as the facility hands them out; they live as long as the image's pixels.
GrabResult rows_of(const XImage& image, const Visual& visual) {
  PixelRows rows{
      reinterpret_cast<const std::uint8_t*>(image.data),
      static_cast<std::size_t>(image.bytes_per_line),
      static_cast<std::uint32_t>(image.width),
      static_cast<std::uint32_t>(image.height),
      {image.bits_per_pixel, image.byte_order == MSBFirst,
       static_cast<std::uint32_t>(visual.red_mask), static_cast<std::uint32_t>(visual.green_mask),
       static_cast<std::uint32_t>(visual.blue_mask)}};
  if (!readable(rows))
    return std::string("the screen's pixel format is not one this program reads");
  return rows;
}

// One screen's picture: its pixels in shared memory (or from a plain read) and the image that
// describes them. The image is destroyed before the buffer that its pixels may lie in.
class X11Picture final : public ScreenPicture {
 public:
  X11Picture(const GrabScreen& screen, std::unique_ptr<SharedBuffer> buffer, XImagePtr image,
             const PixelRows& rows)
      : screen_(screen), buffer_(std::move(buffer)), image_(std::move(image)), rows_(rows) {}
  const GrabScreen& screen() const override { return screen_; }
  const PixelRows& rows() const override { return rows_; }

 private:
  GrabScreen screen_;
  std::unique_ptr<SharedBuffer> buffer_;
  XImagePtr image_;
  PixelRows rows_;
};

class X11ScreenGrab final : public ScreenGrab {
 public:
  std::vector<GrabScreen> screens() override;
  GrabResult grab(const GrabScreen& screen, const GrabArea& area) override;
  std::vector<ScreenPicturePtr> take_pictures() override;
  void after_uncovered_redrawn(const std::function<void()>& uncover,
                               std::function<void()> then) override;
  std::vector<ScreenPicturePtr> pictures() const override { return pictures_; }
  void release() override {
    forget_last();
    pictures_.clear();
  }

 private:
  // Through shared memory; none when it is not to be had. Then a plain read.
  std::optional<GrabResult> grab_shared(GdkDisplay* gdk_display, const GrabRect& r);
  GrabResult grab_plain(GdkDisplay* gdk_display, const GrabRect& r);
  void forget_last() {
    last_image_.reset();
    last_buffer_.reset();
  }
  // The screen now, as a picture of its own; none when it cannot be read.
  ScreenPicturePtr picture_of(GdkDisplay* gdk_display, const GrabScreen& screen);

  std::vector<ScreenPicturePtr> pictures_;
  // What the rows handed out last point into, kept until the next grab, picture or release. The
  // image is destroyed before the buffer that its pixels may lie in.
  std::unique_ptr<SharedBuffer> last_buffer_;
  XImagePtr last_image_;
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

// Returns once the screen shows what the program asked for before: the server has carried out
// every request, and a compositing manager has had the time to repaint.
void settle(Display* display) {
  XSync(display, False);
  if (compositing(display)) std::this_thread::sleep_for(kCompositorRepaint);
}

GrabResult X11ScreenGrab::grab(const GrabScreen& screen, const GrabArea& area) {
  GdkDisplay* gdk_display = x11_display();
  if (!gdk_display) return std::string("no X11 display");
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display);
  forget_last();
  for (const auto& picture : pictures_) {
    if (picture->screen() != screen) continue;
    if (auto rows = cut(*picture, area)) return *rows;
    return std::string("nothing of the area lies on the screen");
  }
  auto rect = grab_rectangle(screen, area);
  if (rect) rect = on_root(display, *rect);
  if (!rect) return std::string("nothing of the area lies on the screen");
  settle(display);
  if (auto shared = grab_shared(gdk_display, *rect)) return std::move(*shared);
  return grab_plain(gdk_display, *rect);
}

// An image of w x h pixels in the screen's format whose pixels are to be in shared memory.
XImagePtr shared_image(Display* display, std::int64_t w, std::int64_t h) {
  const int n = DefaultScreen(display);
  return XImagePtr(XShmCreateImage(display, DefaultVisual(display, n), DefaultDepth(display, n),
                                   ZPixmap, nullptr, nullptr, static_cast<unsigned>(w),
                                   static_cast<unsigned>(h)));
}

std::size_t bytes_of(const XImage& image) {
  return static_cast<std::size_t>(image.bytes_per_line) * static_cast<std::size_t>(image.height);
}

// None when shared memory is not to be had (a remote server, no extension, no segment), so that
// the plain grab is tried.
std::optional<GrabResult> X11ScreenGrab::grab_shared(GdkDisplay* gdk_display, const GrabRect& r) {
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display);
  if (!XShmQueryExtension(display)) return std::nullopt;
  XImagePtr image = shared_image(display, r.width, r.height);
  if (!image) return std::nullopt;
  std::unique_ptr<SharedBuffer> own = SharedBuffer::make(gdk_display, bytes_of(*image));
  SharedBuffer* buffer = own.get();
  if (!buffer) return std::nullopt;
  // The pixels belong to the buffer; a shared image never frees them.
  buffer->hold(*image);
  ErrorTrap trap(gdk_display);
  const bool read = XShmGetImage(display, DefaultRootWindow(display), image.get(),
                                 static_cast<int>(r.x), static_cast<int>(r.y), AllPlanes);
  if (!trap.clean() || !read) return std::nullopt;
  GrabResult rows = rows_of(*image, *DefaultVisual(display, DefaultScreen(display)));
  last_image_ = std::move(image);
  last_buffer_ = std::move(own);
  return rows;
}

ScreenPicturePtr X11ScreenGrab::picture_of(GdkDisplay* gdk_display, const GrabScreen& screen) {
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display);
  const auto rect = on_root(display, {screen.x, screen.y, screen.width, screen.height});
  if (!rect) return nullptr;
  std::optional<GrabResult> read = grab_shared(gdk_display, *rect);
  if (!read) read = grab_plain(gdk_display, *rect);
  const auto* rows = std::get_if<PixelRows>(&*read);
  if (!rows) return nullptr;
  // The picture keeps what the read left behind for the next grab.
  return std::make_shared<X11Picture>(screen, std::move(last_buffer_), std::move(last_image_),
                                      *rows);
}

void X11ScreenGrab::after_uncovered_redrawn(const std::function<void()>& uncover,
                                            std::function<void()> then) {
  x11::after_uncovered_redrawn(x11_display(), uncover, std::move(then), kRedrawBound);
}

std::vector<ScreenPicturePtr> X11ScreenGrab::take_pictures() {
  release();
  GdkDisplay* gdk_display = x11_display();
  if (!gdk_display) return {};
  settle(GDK_DISPLAY_XDISPLAY(gdk_display));
  for (const auto& screen : screens())
    if (auto picture = picture_of(gdk_display, screen)) pictures_.push_back(std::move(picture));
  return pictures_;
}

GrabResult X11ScreenGrab::grab_plain(GdkDisplay* gdk_display, const GrabRect& r) {
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display);
  Visual* visual = DefaultVisual(display, DefaultScreen(display));
  ErrorTrap trap(gdk_display);
  XImagePtr image(XGetImage(display, DefaultRootWindow(display), static_cast<int>(r.x),
                            static_cast<int>(r.y), static_cast<unsigned>(r.width),
                            static_cast<unsigned>(r.height), AllPlanes, ZPixmap));
  if (!trap.clean() || !image) return std::string("the X server refused the grab");
  GrabResult rows = rows_of(*image, *visual);
  last_image_ = std::move(image);
  return rows;
}

}  // namespace

std::unique_ptr<ScreenGrab> make_screen_grab() {
  return std::make_unique<X11ScreenGrab>();
}

}  // namespace platform::x11
