// A user who drags the moment a window appears: waits for windows of at least WIDTH x HEIGHT at
// (LEFT, TOP) to be mapped on the root (their frames, under a window manager), and as soon as
// one is, drags over it with the primary button through XTest, from (X0, Y0) to (X1, Y1) in eight
// steps, COUNT times in all, once per mapping.
//   drag_on_map LEFT TOP WIDTH HEIGHT X0 Y0 X1 Y1 COUNT
// Prints "watching" once it sees the maps, then "dragged N" after its N-th drag.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  if (argc != 10) {
    fprintf(stderr, "usage: drag_on_map LEFT TOP WIDTH HEIGHT X0 Y0 X1 Y1 COUNT\n");
    return 2;
  }
  int v[9];
  for (int i = 0; i < 9; ++i) v[i] = atoi(argv[i + 1]);
  const int left = v[0], top = v[1], width = v[2], height = v[3];
  const int x0 = v[4], y0 = v[5], x1 = v[6], y1 = v[7], count = v[8];
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "no display\n");
    return 1;
  }
  const Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);
  printf("watching\n");
  fflush(stdout);
  for (int done = 0; done < count;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != MapNotify) continue;
    XWindowAttributes a;
    if (!XGetWindowAttributes(display, event.xmap.window, &a)) continue;
    if (a.x != left || a.y != top || a.width < width || a.height < height) continue;
    XTestFakeMotionEvent(display, -1, x0, y0, 0);
    XTestFakeButtonEvent(display, 1, True, 0);
    for (int step = 1; step <= 8; ++step)
      XTestFakeMotionEvent(display, -1, x0 + (x1 - x0) * step / 8, y0 + (y1 - y0) * step / 8, 0);
    XTestFakeButtonEvent(display, 1, False, 0);
    XSync(display, False);
    printf("dragged %d\n", ++done);
    fflush(stdout);
  }
  XCloseDisplay(display);
  return 0;
}
