#pragma once
// The floor's receiver: a bare web view in a window of its own, on a web context of its own, with
// nothing of the framework on it. It takes a text through the same kind of delivery as the
// program's pages (a page function called with the text as its argument) and says when its page
// has it.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace bench {

class BareReceiver {
 public:
  // Builds the window at (x, y) and loads its page; `ready` runs once it has loaded. Main thread.
  BareReceiver(int x, int y, std::function<void()> ready);
  BareReceiver(const BareReceiver&) = delete;
  BareReceiver& operator=(const BareReceiver&) = delete;
  // Hands `text` to the page without a copy; `received` runs with the length the page saw, once
  // it has seen it (0 when the call failed). Main thread.
  void deliver(std::string text, std::function<void(long length)> received);

 private:
  static void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  WebKitWebView* view_ = nullptr;
  std::function<void()> ready_;
};

}  // namespace bench
