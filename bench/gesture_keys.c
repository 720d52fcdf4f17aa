/* Types the copy gesture with XTest for bench/gesture.py, and measures the floor: the same XTest
 * event reaching a bare record-extension listener's callback.
 *
 *   gesture_keys send [WINDOW]  one gesture (left Ctrl held, C, C), after giving WINDOW the focus;
 *                               prints the wall-clock time in microseconds at which the second C
 *                               press left for the server
 *   gesture_keys floor N GAP    N gestures GAP ms apart to a listener of its own; prints one line
 *                               per gesture: microseconds from that same moment to the callback
 */
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/record.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

enum { LEFT_CTRL = 37, KEY_C = 54 };

static long long now_us(void) {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return (long long)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

static void key(Display* display, unsigned code, int down) {
  XTestFakeKeyEvent(display, code, down, CurrentTime);
  XFlush(display);
}

/* The time the second C press was flushed to the server. */
static long long gesture(Display* display) {
  key(display, LEFT_CTRL, True);
  key(display, KEY_C, True);
  key(display, KEY_C, False);
  usleep(50 * 1000);
  key(display, KEY_C, True);
  long long sent = now_us();
  key(display, KEY_C, False);
  key(display, LEFT_CTRL, False);
  XSync(display, False);
  return sent;
}

/* The floor's listener: every C press it sees, with the time its callback ran. */
static Display* data_display;
static atomic_llong last_press_us;
static atomic_int presses;

static void on_recorded(XPointer closure, XRecordInterceptData* data) {
  (void)closure;
  if (data->category == XRecordFromServer && data->data_len >= 1) {
    unsigned char type = data->data[0] & 0x7F;
    if (type == KeyPress && data->data[1] == KEY_C) {
      atomic_store(&last_press_us, now_us());
      atomic_fetch_add(&presses, 1);
    }
  }
  XRecordFreeData(data);
}

static void* listen_keys(void* context) {
  XRecordEnableContext(data_display, *(XRecordContext*)context, on_recorded, NULL);
  return NULL;
}

static int floor_mode(Display* display, int count, int gap_ms) {
  Display* control = XOpenDisplay(NULL);
  data_display = XOpenDisplay(NULL);
  int major = 0, minor = 0;
  if (!control || !data_display || !XRecordQueryVersion(control, &major, &minor)) {
    fprintf(stderr, "no record extension\n");
    return 1;
  }
  XRecordRange* range = XRecordAllocRange();
  range->device_events.first = KeyPress;
  range->device_events.last = KeyRelease;
  XRecordClientSpec clients = XRecordAllClients;
  static XRecordContext context;
  context = XRecordCreateContext(control, 0, &clients, 1, &range, 1);
  XFree(range);
  XSync(control, False);
  pthread_t thread;
  pthread_create(&thread, NULL, listen_keys, &context);
  usleep(200 * 1000);
  for (int i = 0; i < count; ++i) {
    int before = atomic_load(&presses);
    long long sent = gesture(display);
    long long deadline = now_us() + 2000000;
    while (atomic_load(&presses) < before + 2 && now_us() < deadline) usleep(100);
    if (atomic_load(&presses) < before + 2) {
      fprintf(stderr, "the listener missed gesture %d\n", i);
      return 1;
    }
    printf("%lld\n", atomic_load(&last_press_us) - sent);
    fflush(stdout);
    usleep((useconds_t)gap_ms * 1000);
  }
  return 0;
}

int main(int argc, char** argv) {
  XInitThreads();
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "no display\n");
    return 1;
  }
  int event_base, error_base, major, minor;
  if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
    fprintf(stderr, "no XTest extension\n");
    return 1;
  }
  if ((argc == 2 || argc == 3) && strcmp(argv[1], "send") == 0) {
    /* XTest keys go to the focused window, and each gesture brings the main window forward. */
    if (argc == 3) {
      XSetInputFocus(display, (Window)strtoul(argv[2], NULL, 0), RevertToParent, CurrentTime);
      XSync(display, False);
    }
    printf("%lld\n", gesture(display));
    return 0;
  }
  if (argc == 4 && strcmp(argv[1], "floor") == 0)
    return floor_mode(display, atoi(argv[2]), atoi(argv[3]));
  fprintf(stderr, "usage: gesture_keys send [WINDOW] | floor N GAP_MS\n");
  return 2;
}
