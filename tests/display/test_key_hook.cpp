// The key listener against the test's X server: it hears keys typed into any client, and a stop
// ends it wherever it is (not yet started, connecting, listening), so its thread can be joined
// before the process ends.

// The test library before the X headers, whose macros (None) clash with its names.
// clang-format off
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// clang-format on

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "platform/key_hook.hpp"

namespace {

using platform::KeyEvent;
using platform::KeyHookStop;

struct Listening {
  KeyHookStop stop;
  std::atomic<int> keys{0};
  std::optional<platform::KeyHookError> failure;
  std::thread thread;

  void start() {
    thread = std::thread(
        [this] { failure = platform::run_key_hook([this](const KeyEvent&) { ++keys; }, stop); });
  }
};

// Types one key on a connection of its own, as another application's keys arrive.
void type_a_key(Display* display) {
  const KeyCode code = XKeysymToKeycode(display, XK_c);
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  XSync(display, False);
}

TEST(KeyHook, AStopAskedBeforeTheListenerRunsEndsItWithoutAFailure) {
  Listening listening;
  listening.stop.request();
  listening.start();
  listening.thread.join();
  EXPECT_FALSE(listening.failure.has_value());
  EXPECT_TRUE(listening.stop.requested());
}

// The stop comes at every stage of the listener's start: the thread must end each time (a
// listener that missed it would leave join() waiting, and the test with it).
TEST(KeyHook, AStopAskedWhileTheListenerStartsEndsIt) {
  for (int round = 0; round < 40; ++round) {
    Listening listening;
    listening.start();
    for (int spin = 0; spin < round * round * 50; ++spin) std::this_thread::yield();
    listening.stop.request();
    listening.thread.join();
    EXPECT_FALSE(listening.failure.has_value()) << listening.failure->reason;
  }
}

TEST(KeyHook, AListenerThatHeardKeysEndsWhenStopped) {
  Display* typist = XOpenDisplay(nullptr);
  ASSERT_NE(typist, nullptr);
  Listening listening;
  listening.start();
  // The recording may start after the first keys: typed again until one is heard (a bound, so
  // that a listener that hears nothing fails here instead of holding the whole run).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (listening.keys.load() == 0 && std::chrono::steady_clock::now() < deadline) {
    type_a_key(typist);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_GT(listening.keys.load(), 0) << "no key heard within 60 s";
  listening.stop.request();
  listening.thread.join();
  EXPECT_FALSE(listening.failure.has_value());
  XCloseDisplay(typist);
}

}  // namespace
