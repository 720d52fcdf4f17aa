// A client that draws only when the server tells it a part of its window was uncovered, and only
// after a delay, like a busy application: an override-redirect window with no background of its
// own (the server paints nothing there), filled with one colour DELAY ms after each exposure.
//   expose_painter X Y WIDTH HEIGHT DELAY_MS RRGGBB
// Prints "drawn N" after its N-th drawing (the first follows the map).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/select.h>
#include <sys/time.h>

static long now_ms(void) {
  struct timeval tv;
  gettimeofday(&tv, NULL);
  return tv.tv_sec * 1000L + tv.tv_usec / 1000;
}

int main(int argc, char** argv) {
  if (argc != 7) {
    fprintf(stderr, "usage: expose_painter X Y WIDTH HEIGHT DELAY_MS RRGGBB\n");
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "no display\n");
    return 1;
  }
  const int x = atoi(argv[1]), y = atoi(argv[2]);
  const unsigned width = (unsigned)atoi(argv[3]), height = (unsigned)atoi(argv[4]);
  const long delay = atol(argv[5]);
  const unsigned long rgb = strtoul(argv[6], NULL, 16);
  const int screen = DefaultScreen(display);
  XSetWindowAttributes attributes;
  attributes.override_redirect = True;
  attributes.event_mask = ExposureMask;
  const Window window =
      XCreateWindow(display, RootWindow(display, screen), x, y, width, height, 0, CopyFromParent,
                    InputOutput, CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
  XColor colour = {.red = (unsigned short)(((rgb >> 16) & 0xff) * 257),
                   .green = (unsigned short)(((rgb >> 8) & 0xff) * 257),
                   .blue = (unsigned short)((rgb & 0xff) * 257)};
  XAllocColor(display, DefaultColormap(display, screen), &colour);
  const GC gc = XCreateGC(display, window, 0, NULL);
  XSetForeground(display, gc, colour.pixel);
  XMapWindow(display, window);
  XFlush(display);
  long draw_at = -1;
  int drawn = 0;
  const int fd = ConnectionNumber(display);
  for (;;) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == Expose && draw_at < 0) draw_at = now_ms() + delay;
    }
    long wait = draw_at < 0 ? 1000 : draw_at - now_ms();
    if (draw_at >= 0 && wait <= 0) {
      XFillRectangle(display, window, gc, 0, 0, width, height);
      XSync(display, False);
      draw_at = -1;
      printf("drawn %d\n", ++drawn);
      fflush(stdout);
      continue;
    }
    fd_set read;
    FD_ZERO(&read);
    FD_SET(fd, &read);
    struct timeval tv = {wait / 1000, (wait % 1000) * 1000};
    select(fd + 1, &read, NULL, NULL, &tv);
  }
}
