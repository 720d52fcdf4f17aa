// Another application's icons in the XEmbed tray, docked after a round trip through a window of
// the program, for the e2e tests:
//   xembed_icons WINDOW
// First sends WINDOW a _NET_WM_PING and waits for the program's answer on the root window
// ("pong"): the answer leaves on the program's X connection after everything the program sent
// before it handled the ping, so the server has passed those requests on (a dock request to the
// tray among them) before the icons below ask. Then docks two icons, one after the other, each
// once the last is shown ("embedded N"): the tray embeds what asks it in order, and the second
// icon is mapped by requests the tray sent after the ones that mapped the first, and whatever
// it embedded with it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/select.h>
#include <sys/time.h>
#include <unistd.h>

static long now_ms(void) {
  struct timeval tv;
  gettimeofday(&tv, NULL);
  return tv.tv_sec * 1000L + tv.tv_usec / 1000;
}

// Waits up to the deadline for the next event; 0 when none came.
static int next_event(Display* display, XEvent* event, long deadline) {
  while (!XPending(display)) {
    const long left = deadline - now_ms();
    if (left <= 0) return 0;
    fd_set fds;
    FD_ZERO(&fds);
    FD_SET(ConnectionNumber(display), &fds);
    struct timeval timeout = {left / 1000, (left % 1000) * 1000};
    select(ConnectionNumber(display) + 1, &fds, NULL, NULL, &timeout);
  }
  XNextEvent(display, event);
  return 1;
}

static int viewable(Display* display, Window window) {
  XWindowAttributes attributes;
  return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: xembed_icons WINDOW\n");
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "no display\n");
    return 1;
  }
  const Window target = (Window)strtoul(argv[1], NULL, 0);
  const int screen = DefaultScreen(display);
  const Window root = RootWindow(display, screen);
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
  const long deadline = now_ms() + 25000;

  XSelectInput(display, root, SubstructureNotifyMask);
  const long token = (long)getpid();
  XEvent event = {0};
  event.xclient.type = ClientMessage;
  event.xclient.window = target;
  event.xclient.message_type = protocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = (long)ping;
  event.xclient.data.l[1] = token;
  event.xclient.data.l[2] = (long)target;
  XSendEvent(display, target, False, NoEventMask, &event);
  XFlush(display);
  for (;;) {
    if (!next_event(display, &event, deadline)) {
      fprintf(stderr, "no answer to the ping\n");
      return 1;
    }
    if (event.type == ClientMessage && event.xclient.window == root &&
        event.xclient.message_type == protocols && (Atom)event.xclient.data.l[0] == ping &&
        event.xclient.data.l[1] == token && (Window)event.xclient.data.l[2] == target)
      break;
  }
  printf("pong\n");
  fflush(stdout);

  char selection[64];
  snprintf(selection, sizeof selection, "_NET_SYSTEM_TRAY_S%d", screen);
  const Window tray = XGetSelectionOwner(display, XInternAtom(display, selection, False));
  if (tray == None) {
    fprintf(stderr, "no tray\n");
    return 1;
  }
  const Atom info = XInternAtom(display, "_XEMBED_INFO", False);
  const Atom opcode = XInternAtom(display, "_NET_SYSTEM_TRAY_OPCODE", False);
  for (int n = 1; n <= 2; ++n) {
    const Window icon = XCreateSimpleWindow(display, root, 0, 0, 16, 16, 0, 0, 0);
    XSelectInput(display, icon, StructureNotifyMask);
    const unsigned long embed_info[2] = {0, 1 /* XEMBED_MAPPED */};
    XChangeProperty(display, icon, info, info, 32, PropModeReplace,
                    (const unsigned char*)embed_info, 2);
    XEvent dock = {0};
    dock.xclient.type = ClientMessage;
    dock.xclient.window = tray;
    dock.xclient.message_type = opcode;
    dock.xclient.format = 32;
    dock.xclient.data.l[0] = CurrentTime;
    dock.xclient.data.l[1] = 0;  // SYSTEM_TRAY_REQUEST_DOCK
    dock.xclient.data.l[2] = (long)icon;
    XSendEvent(display, tray, False, NoEventMask, &dock);
    XFlush(display);
    // The tray maps the icon and the windows it is put in; not all of that is told to this
    // client, so the state is read again after each event and every 20 ms.
    while (!viewable(display, icon)) {
      if (now_ms() > deadline) {
        fprintf(stderr, "icon %d not embedded\n", n);
        return 1;
      }
      next_event(display, &event, now_ms() + 20);
    }
    printf("embedded %d\n", n);
    fflush(stdout);
  }
  XCloseDisplay(display);
  return 0;
}
