/* A copying application for the e2e tests: owns the clipboard with one text and says on standard
 * output who reads it and when it is taken away, which xclip does not tell.
 *
 *   clipboard_owner TEXT    prints "owned" once it owns the clipboard, "request" for each read,
 *                           and "cleared" when another client (or None) takes the clipboard; then
 *                           it ends.
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <string.h>

static void answer(Display* display, const XSelectionRequestEvent* request, const char* text,
                   Atom targets, Atom utf8, Atom text_atom) {
  XSelectionEvent reply;
  memset(&reply, 0, sizeof reply);
  reply.type = SelectionNotify;
  reply.requestor = request->requestor;
  reply.selection = request->selection;
  reply.target = request->target;
  reply.time = request->time;
  /* A property of None: an obsolete client, answered in the target. */
  reply.property = request->property != None ? request->property : request->target;
  if (request->target == targets) {
    Atom offered[] = {targets, utf8, XA_STRING, text_atom};
    XChangeProperty(display, request->requestor, reply.property, XA_ATOM, 32, PropModeReplace,
                    (unsigned char*)offered, 4);
  } else if (request->target == utf8 || request->target == text_atom ||
             request->target == XA_STRING) {
    Atom type = request->target == XA_STRING ? XA_STRING : utf8;
    XChangeProperty(display, request->requestor, reply.property, type, 8, PropModeReplace,
                    (const unsigned char*)text, (int)strlen(text));
  } else {
    reply.property = None;
  }
  XSendEvent(display, request->requestor, False, NoEventMask, (XEvent*)&reply);
  XFlush(display);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: clipboard_owner TEXT\n");
    return 2;
  }
  setvbuf(stdout, NULL, _IOLBF, 0);
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "no display\n");
    return 1;
  }
  Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  Atom targets = XInternAtom(display, "TARGETS", False);
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom text_atom = XInternAtom(display, "TEXT", False);
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(display, clipboard, window, CurrentTime);
  if (XGetSelectionOwner(display, clipboard) != window) {
    fprintf(stderr, "the clipboard was not taken\n");
    return 1;
  }
  printf("owned\n");
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == SelectionRequest && event.xselectionrequest.selection == clipboard) {
      printf("request\n");
      answer(display, &event.xselectionrequest, argv[1], targets, utf8, text_atom);
    } else if (event.type == SelectionClear && event.xselectionclear.selection == clipboard) {
      printf("cleared\n");
      return 0;
    }
  }
}
