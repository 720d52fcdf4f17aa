// The system-wide key listener on X11: the record extension copies every key press and release
// that the server delivers, to any client, onto a connection of our own. Nothing is grabbed or
// changed, so every key still reaches its application as before. Two connections of its own, both
// used only on the listening thread: the data connection carries the recording, the control
// connection creates and ends it and looks keys up. The recording is read without blocking in
// the X library: the thread waits in poll() on the data connection and on its stop descriptor, so
// a stop asked at any moment is seen and the thread leaves the library before the process ends.
#include "platform/key_hook.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace platform {

namespace {

struct CloseDisplay {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, CloseDisplay>;

struct FreeRange {
  void operator()(XRecordRange* range) const { XFree(range); }
};

struct FreeData {
  void operator()(XRecordInterceptData* data) const { XRecordFreeData(data); }
};

struct Listener {
  Display* control;
  const KeyEventHandler* on_key;
};

// C is found by its symbol in the keyboard's first group at its first level, not by a key
// position: with "us,ru" or "de" the key that types a Latin c is C wherever it sits, and switching
// to another group (which types Cyrillic on the same key) does not change what it is. The two
// Ctrl keys have their own symbols in every layout.
HookKey identity(Display* control, unsigned keycode) {
  switch (XkbKeycodeToKeysym(control, static_cast<KeyCode>(keycode), 0, 0)) {
    case XK_Control_L:
      return HookKey::LeftControl;
    case XK_Control_R:
      return HookKey::RightControl;
    case XK_c:
      return HookKey::C;
    default:
      return HookKey::Other;
  }
}

// Keyboard-map changes reach the control connection as events; taking them in keeps the lookup
// above current after a new layout is loaded. Cheap: no round trip when none is waiting.
void take_map_changes(Display* control) {
  while (XPending(control) > 0) {
    XEvent event;
    XNextEvent(control, &event);
    if (event.type == MappingNotify) XRefreshKeyboardMapping(&event.xmapping);
  }
}

void on_recorded(XPointer closure, XRecordInterceptData* raw) {
  std::unique_ptr<XRecordInterceptData, FreeData> data(raw);
  // The recording also reports its own start and end, and client data that carries no event.
  if (data->category != XRecordFromServer || data->data_len < 1) return;
  const unsigned char type = data->data[0] & 0x7F;
  if (type != KeyPress && type != KeyRelease) return;
  const unsigned keycode = data->data[1];
  auto* listener = reinterpret_cast<Listener*>(closure);
  take_map_changes(listener->control);
  try {
    (*listener->on_key)(KeyEvent{identity(listener->control, keycode), type == KeyRelease});
  } catch (...) {
    // A failing handler must not unwind through the X library; the next key is handled anew.
  }
}

std::optional<KeyHookError> no_display() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland && *wayland)
    return KeyHookError{0, "Wayland without XWayland: Wayland has no global key stream"};
  return KeyHookError{0, "no X display"};
}

// Takes the recorded keys that have arrived, and what the library read ahead, without waiting.
// The server also sends the data connection events it never asked for (MappingNotify, when the
// keyboard's map changes, as when keys start coming from another device). They are not the
// recording's, and they must not stay queued: with an event waiting, the library returns at once
// without reading the connection, and the recording would never be read again, so the gesture
// would go dead for the rest of the session.
void take_recorded(Display* data) {
  do {
    while (QLength(data) > 0) {
      XEvent event;
      XNextEvent(data, &event);
    }
    XRecordProcessReplies(data);
  } while (QLength(data) > 0);
}

// Hands each recorded key to its handler as it arrives, until a stop is asked or the server ends
// the data connection.
void listen_until_stopped(Display* data, const KeyHookStop& stop) {
  for (;;) {
    take_recorded(data);
    pollfd waits[2] = {{ConnectionNumber(data), POLLIN, 0}, {stop.fd(), POLLIN, 0}};
    const int ready = poll(waits, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || waits[1].revents != 0) return;
    if ((waits[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return;
  }
}

}  // namespace

std::optional<KeyHookError> run_key_hook(const KeyEventHandler& on_key, const KeyHookStop& stop) {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return no_display();
  if (stop.fd() < 0) return KeyHookError{0, "the listener cannot be made stoppable"};
  if (stop.requested()) return std::nullopt;
  DisplayPtr control(XOpenDisplay(nullptr));
  DisplayPtr data(XOpenDisplay(nullptr));
  if (!control || !data) return KeyHookError{0, "the X display cannot be opened"};
  if (stop.requested()) return std::nullopt;

  int major = 0;
  int minor = 0;
  if (!XRecordQueryVersion(control.get(), &major, &minor))
    return KeyHookError{0, "the X server has no record extension"};

  std::unique_ptr<XRecordRange, FreeRange> range(XRecordAllocRange());
  if (!range) return KeyHookError{0, "out of memory"};
  range->device_events.first = KeyPress;
  range->device_events.last = KeyRelease;
  XRecordClientSpec clients = XRecordAllClients;
  XRecordRange* ranges[] = {range.get()};
  XRecordContext context = XRecordCreateContext(control.get(), 0, &clients, 1, ranges, 1);
  if (!context) return KeyHookError{0, "the recording cannot be created"};
  XSync(control.get(), False);

  Listener listener{control.get(), &on_key};
  const bool enabled = XRecordEnableContextAsync(data.get(), context, on_recorded,
                                                 reinterpret_cast<XPointer>(&listener)) != 0;
  if (enabled) {
    listen_until_stopped(data.get(), stop);
    XRecordDisableContext(control.get(), context);
  }
  XRecordFreeContext(control.get(), context);
  XSync(control.get(), False);
  if (!enabled) return KeyHookError{0, "the recording cannot be started"};
  return std::nullopt;
}

void prepare_display_threads() {
  XInitThreads();
}

}  // namespace platform
