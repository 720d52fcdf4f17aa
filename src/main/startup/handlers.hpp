#pragma once
// Start-up's installation of the program's handlers: the listeners of the pages' events, the
// menu and tray handlers, and the task that listens for the copy gesture. Each handler lives in
// the group of what it does.
#include <string>
#include <thread>

#include "main/gesture/gesture.hpp"
#include "main/menus/menu_events.hpp"
#include "main/quit/quit_policy.hpp"
#include "main/windows/window_events.hpp"
#include "platform/app.hpp"

namespace app {

// The thread that listens for the copy gesture. The listener is inside the X library for as long
// as it runs, and the library's own teardown at exit pulls its state away under a thread still in
// it; so the thread is stopped and waited for before the program returns from main, which
// stop() (or the destructor) does. Both ends are called on the main thread.
class GlobalKeyTask {
 public:
  GlobalKeyTask() = default;
  ~GlobalKeyTask() { stop(); }
  GlobalKeyTask(const GlobalKeyTask&) = delete;
  GlobalKeyTask& operator=(const GlobalKeyTask&) = delete;

  // A task that cannot get a thread leaves the program without the gesture.
  void start(platform::App& app, GlobalKeys keys);
  // Returns once the thread has ended; a stop asked before the listener is up is kept.
  void stop();

 private:
  platform::KeyHookStop stop_;
  GlobalKeys keys_;
  std::thread thread_;
};

// `keys`: the key listener and clipboard of the copy gesture, run by `task`.
void setup_app(platform::App& app, GlobalKeys keys, GlobalKeyTask& task);

}  // namespace app
