// The copy gesture's recogniser, fed key sequences on a clock the test sets.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "main/gesture/key_gesture.hpp"

namespace {

using platform::HookKey;
using Clock = app::KeyGesture::Clock;

// One key event of a sequence. at_ms counts from the start of the sequence, not from the step
// before, and it may run backwards to imitate a clock that was set back.
struct Step {
  HookKey key;
  bool released;
  int at_ms;
};

constexpr HookKey L = HookKey::LeftControl;
constexpr HookKey R = HookKey::RightControl;
constexpr HookKey C = HookKey::C;
constexpr HookKey X = HookKey::Other;

Step down(HookKey key, int at_ms) {
  return {key, false, at_ms};
}
Step up(HookKey key, int at_ms) {
  return {key, true, at_ms};
}

// The indexes of the steps on which the gesture fired.
std::vector<int> fired_at(const std::vector<Step>& steps) {
  // The gesture's clock reads this variable by reference, so each assignment in the loop moves the
  // time the gesture sees. It is declared before the gesture and therefore outlives it.
  Clock::time_point now{};
  app::KeyGesture gesture([&now] { return now; });
  std::vector<int> fired;
  for (int i = 0; i < static_cast<int>(steps.size()); ++i) {
    // The time must be set before on_key is called, so that the gesture handles the step at that
    // step's own time. The added hour keeps a step at 0 ms apart from a default-constructed
    // time_point.
    now = Clock::time_point{} + std::chrono::hours(1) + std::chrono::milliseconds(steps[i].at_ms);
    // The index counts every step, releases included: in Ctrl down, C down, C up, C down, the
    // second press of C has index 3.
    if (gesture.on_key({steps[i].key, steps[i].released})) fired.push_back(i);
  }
  return fired;
}

// The first two cases pin the time limit from both sides. With the first C at 100 ms, a second at
// 699 is 599 ms later and fires, while one at 700 is 600 ms later and does not.
TEST(KeyGesture, Sequences) {
  struct Case {
    std::string name;
    std::vector<Step> steps;
    std::vector<int> fired;
  };
  const std::vector<Case> cases = {
      {"two presses 599 ms apart fire on the second",
       {down(L, 0), down(C, 100), up(C, 200), down(C, 699)},
       {3}},
      {"600 ms apart is too slow", {down(L, 0), down(C, 100), up(C, 200), down(C, 700)}, {}},
      {"the time counts from the first C press, not from Ctrl",
       {down(L, 0), down(C, 5000), up(C, 5100), down(C, 5599)},
       {3}},
      {"a clock that went back counts as no time",
       {down(L, 0), down(C, 900), up(C, 800), down(C, 100)},
       {3}},
      {"right Ctrl never starts it", {down(R, 0), down(C, 10), up(C, 20), down(C, 30)}, {}},
      {"another key between Ctrl and the first C",
       {down(L, 0), down(X, 5), down(C, 10), up(C, 20), down(C, 30)},
       {}},
      {"another key between the two C presses (Ctrl+Shift+C)",
       {down(L, 0), down(C, 10), up(C, 20), down(X, 25), down(C, 30)},
       {}},
      {"releases of other keys do not count",
       {down(L, 0), down(C, 10), up(X, 15), up(C, 20), up(R, 25), down(C, 30)},
       {5}},
      {"a C release where the first press fell out still counts",
       {down(L, 0), up(C, 10), up(C, 20), down(C, 30)},
       {3}},
      {"letting go of Ctrl ends the gesture under way",
       {down(L, 0), down(C, 10), up(C, 20), up(L, 25), down(C, 30)},
       {}},
      {"Ctrl let go and pressed again between the C presses",
       {down(L, 0), down(C, 10), up(C, 20), up(L, 25), down(L, 27), down(C, 30)},
       {}},
      {"a fresh gesture after Ctrl came back",
       {down(L, 0), down(C, 10), up(C, 20), up(L, 25), down(L, 27), down(C, 30), up(C, 40),
        down(C, 50)},
       {7}},
      {"C held down repeats as presses without release",
       {down(L, 0), down(C, 10), down(C, 40), down(C, 70), down(C, 100), up(C, 110)},
       {}},
      {"a held C let go and pressed again",
       {down(L, 0), down(C, 10), down(C, 40), up(C, 50), down(C, 60)},
       {}},
      {"three quick presses fire once, on the second",
       {down(L, 0), down(C, 10), up(C, 20), down(C, 30), up(C, 40), down(C, 50)},
       {3}},
      {"Ctrl held, two gestures in a row need Ctrl let go between",
       {down(L, 0), down(C, 10), up(C, 20), down(C, 30), up(C, 40), up(L, 50), down(L, 60),
        down(C, 70), up(C, 80), down(C, 90)},
       {3, 9}},
      {"plain C presses without Ctrl", {down(C, 0), up(C, 10), down(C, 20), up(C, 30)}, {}},
  };
  // fired_at builds a new gesture for each case, so no state carries over and the order of the
  // cases does not matter.
  for (const auto& c : cases) EXPECT_EQ(fired_at(c.steps), c.fired) << c.name;
}

}  // namespace
