// What a process's windows show, read back as an assistive technology reads it, for the e2e tests:
//   a11y_texts PID [TIMEOUT_MS]
// Waits until the process of PID is on the accessibility bus of DBUS_SESSION_BUS_ADDRESS with a
// window that is showing, then prints one JSON line for each object in its windows, depth first:
// {"depth":N,"role":"...","name":"...","text":"..."} (text for objects that have one), and ends
// with 0. Ends with 1 when no such window showed within the time (10 s unless told).
#include <atspi/atspi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static long now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

static void print_json_string(const char* text) {
  putchar('"');
  for (const unsigned char* c = (const unsigned char*)(text ? text : ""); *c; ++c) {
    if (*c == '"' || *c == '\\')
      printf("\\%c", *c);
    else if (*c < 0x20)
      printf("\\u%04x", *c);
    else
      putchar(*c);
  }
  putchar('"');
}

static int is_showing(AtspiAccessible* object) {
  AtspiStateSet* states = atspi_accessible_get_state_set(object);
  const int showing = states && atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
  if (states) g_object_unref(states);
  return showing;
}

static void print_tree(AtspiAccessible* object, int depth) {
  gchar* role = atspi_accessible_get_role_name(object, NULL);
  gchar* name = atspi_accessible_get_name(object, NULL);
  printf("{\"depth\":%d,\"role\":", depth);
  print_json_string(role);
  printf(",\"name\":");
  print_json_string(name);
  AtspiText* text = atspi_accessible_get_text_iface(object);
  if (text) {
    gchar* all = atspi_text_get_text(text, 0, -1, NULL);
    printf(",\"text\":");
    print_json_string(all);
    g_free(all);
    g_object_unref(text);
  }
  printf("}\n");
  g_free(role);
  g_free(name);
  const gint count = atspi_accessible_get_child_count(object, NULL);
  for (gint i = 0; i < count; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(object, i, NULL);
    if (!child) continue;
    print_tree(child, depth + 1);
    g_object_unref(child);
  }
}

// The application of `pid` once one of its windows shows, or NULL.
static AtspiAccessible* showing_application(AtspiAccessible* desktop, guint pid) {
  const gint apps = atspi_accessible_get_child_count(desktop, NULL);
  for (gint i = 0; i < apps; ++i) {
    AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, NULL);
    if (!app) continue;
    if (atspi_accessible_get_process_id(app, NULL) == pid) {
      const gint windows = atspi_accessible_get_child_count(app, NULL);
      for (gint w = 0; w < windows; ++w) {
        AtspiAccessible* window = atspi_accessible_get_child_at_index(app, w, NULL);
        const int showing = window && is_showing(window);
        if (window) g_object_unref(window);
        if (showing) return app;
      }
    }
    g_object_unref(app);
  }
  return NULL;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: a11y_texts PID [TIMEOUT_MS]\n");
    return 2;
  }
  const guint pid = (guint)strtoul(argv[1], NULL, 10);
  const long deadline = now_ms() + (argc > 2 ? strtol(argv[2], NULL, 10) : 10000);
  if (atspi_init() < 0) {
    fprintf(stderr, "no accessibility bus\n");
    return 1;
  }
  AtspiAccessible* desktop = atspi_get_desktop(0);
  for (;;) {
    AtspiAccessible* app = showing_application(desktop, pid);
    if (app) {
      const gint windows = atspi_accessible_get_child_count(app, NULL);
      for (gint w = 0; w < windows; ++w) {
        AtspiAccessible* window = atspi_accessible_get_child_at_index(app, w, NULL);
        if (!window) continue;
        print_tree(window, 0);
        g_object_unref(window);
      }
      fflush(stdout);
      g_object_unref(app);
      return 0;
    }
    if (now_ms() >= deadline) {
      fprintf(stderr, "no showing window of %u on the accessibility bus\n", pid);
      return 1;
    }
    // The registry learns of a new application over the bus: ask again shortly.
    g_usleep(50 * 1000);
  }
}
