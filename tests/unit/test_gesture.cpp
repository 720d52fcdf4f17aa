// What a recognised copy gesture does, against an in-memory framework and clipboard; and the two
// commands that hand the waiting text over.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "main/gesture/clipboard_text.hpp"
#include "main/gesture/gesture.hpp"
#include "support/fake_app.hpp"
#include "window_labels.hpp"

using testing_support::FakeApp;
using testing_support::MainLoop;

namespace {

// Holds a text (or none, as with only a picture on it) and answers at once. Each copy gets a time
// of its own, as on the display.
class FakeClipboard final : public platform::Clipboard {
 public:
  // No value stands for a clipboard without text, such as a picture only. An empty string is a
  // text of its own kind, and read_text hands it over like any other.
  std::optional<std::string> text;
  // Goes up with every copy, so two copies of the same words can still be told apart.
  std::uint32_t copied_at = 0;
  int reads = 0;
  bool emptied = false;

  void copy(std::optional<std::string> copied) {
    text = std::move(copied);
    ++copied_at;
  }
  void read_text(platform::ClipboardTextHandler done) override {
    ++reads;
    if (!text) return done(std::nullopt);
    done(platform::ClipboardText{*text, copied_at});
  }
  // Empties the clipboard only if it still holds the very copy that was read: the text and the
  // time must both match. The check for no text comes first because an empty optional must not be
  // dereferenced.
  void clear_if_holds(platform::ClipboardText held) override {
    if (!text || *text != held.text || copied_at != held.copied_at) return;
    text.reset();
    emptied = true;
  }
};

// One gesture's surroundings. The delayed work is only collected in `delayed`, so a test decides
// itself what happens between the gesture and the clearing. The hooks capture `this`, so the
// object must outlive that work.
struct Gesture {
  FakeApp app{MainLoop::Pumped};
  std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
  std::string setting;
  std::vector<std::chrono::milliseconds> delays;
  std::vector<std::function<void()>> delayed;

  // The waiting text is kept outside the FakeApp and would otherwise carry over from the test that
  // ran before.
  Gesture() { app::set_pending_clipboard_text(""); }

  void fire(std::optional<std::string> text) {
    // Each firing is a fresh copy with a new time, even when the text is the same as before.
    clipboard->copy(std::move(text));
    app::GestureHooks hooks{[this] { return setting; },
                            [this](std::chrono::milliseconds delay, std::function<void()> work) {
                              delays.push_back(delay);
                              delayed.push_back(std::move(work));
                            }};
    app::fire_gesture(app, clipboard, hooks);
    app.pump();
  }
  // The clearing thread's work, then the main loop's.
  void clear() {
    for (auto& work : delayed) work();
    // Each piece of work runs once; a second clear() finds nothing to do.
    delayed.clear();
    app.pump();
  }
  // One line per event, in the order sent, so a single comparison checks the target, the name, the
  // payload and the order.
  std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (const auto& s : app.sent) out.push_back(s.target + " " + s.event + " " + s.payload);
    return out;
  }
};

const std::string kLog = R"(main onLogClick {"ksc":"desktop","area":"sho.text"})";

// A minimised main window counts as in sight although it is added as not visible; it is restored,
// focused and put back on the taskbar.
TEST(GestureFiring, MainWindowInSightGetsTheText) {
  for (bool minimized : {false, true}) {
    SCOPED_TRACE(minimized ? "minimised" : "visible");
    Gesture g;
    auto& main = g.app.add_window(labels::kMain, !minimized);
    main.minimized = minimized;
    main.skip_taskbar = true;
    g.app.add_window(labels::kMini);
    g.fire("a b&c");
    // The page is navigated first and gets the text after that, with the space as %20 and the
    // ampersand as %26. The click is logged last.
    EXPECT_EQ(g.events(),
              (std::vector<std::string>{R"(main onNavigateUrl "/?sl=auto&tl=auto&text=")",
                                        R"(main onTextTranslationRequest "a%20b%26c")", kLog}));
    // Sending the text does not use it up: it also stays waiting for text_translation_ready.
    EXPECT_EQ(app::pending_clipboard_text(), "a%20b%26c");
    EXPECT_TRUE(main.visible);
    EXPECT_FALSE(main.minimized);
    EXPECT_TRUE(main.focused);
    EXPECT_FALSE(main.skip_taskbar);
    EXPECT_FALSE(g.app.windows[labels::kMini].visible);
  }
}

// Hidden and not minimised is what sends the text to the mini window, which is shown, focused and
// centred once. Each byte of the two-byte letter is escaped by itself, so C3 A9 becomes %C3%A9
// while the t stays.
TEST(GestureFiring, MainWindowOutOfSightSendsTheTextToTheMiniWindow) {
  Gesture g;
  g.app.add_window(labels::kMain, false);
  auto& mini = g.app.add_window(labels::kMini, false);
  app::set_pending_clipboard_text("earlier");
  g.fire("\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(g.events(),
            (std::vector<std::string>{R"(mini onTranslationReady "%C3%A9t%C3%A9")", kLog}));
  EXPECT_TRUE(mini.visible);
  EXPECT_TRUE(mini.focused);
  EXPECT_EQ(mini.center_calls, 1);
  EXPECT_FALSE(g.app.windows[labels::kMain].visible);
  // This way leaves the waiting text alone: it belongs to the main window's page, and "earlier"
  // must still be there.
  EXPECT_EQ(app::pending_clipboard_text(), "earlier");
}

// The click still goes to the hidden main window, but the text is delivered nowhere and no window
// is opened for it.
TEST(GestureFiring, WithoutAMiniWindowOnlyTheClickIsLogged) {
  Gesture g;
  g.app.add_window(labels::kMain, false);
  g.fire("text");
  EXPECT_EQ(g.events(), std::vector<std::string>{kLog});
}

// The clearing depends on whether a text was read, not on whether it was delivered: an empty text
// and a missing main window both send nothing, yet the clipboard is emptied. The three events of
// the first row are the navigation, the text and the click.
TEST(GestureFiring, ClipboardIsEmptiedLaterOnlyAfterATextWasRead) {
  struct Case {
    const char* name;
    std::optional<std::string> text;
    bool main;
    bool cleared;
    std::size_t events;
  };
  for (const Case& c : std::vector<Case>{
           {"a text", "text", true, true, 3},
           {"an empty text: nothing to deliver, still emptied", "", true, true, 0},
           {"no main window yet", "text", false, true, 0},
           {"no text (a picture only): left alone", std::nullopt, true, false, 0},
       }) {
    SCOPED_TRACE(c.name);
    Gesture g;
    if (c.main) g.app.add_window(labels::kMain, true);
    g.fire(c.text);
    EXPECT_EQ(g.app.sent.size(), c.events);
    // Either exactly one clearing is asked for, with the agreed delay, or none at all.
    EXPECT_EQ(g.delays, c.cleared
                            ? std::vector<std::chrono::milliseconds>{app::kClipboardClearDelay}
                            : std::vector<std::chrono::milliseconds>{});
    g.clear();
    EXPECT_EQ(g.clipboard->emptied, c.cleared);
  }
}

// The second row copies the same words again. The text then matches what was read and only the
// copy time differs, 2 against 1, so a comparison by text alone would wrongly empty the clipboard.
TEST(GestureFiring, ANewerCopySurvivesTheClearing) {
  for (const char* since : {"copied since", "first"}) {
    SCOPED_TRACE(since);
    Gesture g;
    g.app.add_window(labels::kMain, true);
    g.fire("first");
    g.clipboard->copy(since);
    g.clear();
    EXPECT_EQ(g.clipboard->text, since);
    EXPECT_FALSE(g.clipboard->emptied);
  }
}

// The comparison minds upper and lower case, and an empty setting leaves the gesture on. When it
// is off the clipboard is not even read, so nothing is sent and no clearing is planned.
TEST(GestureFiring, OnlyTheExactWordDisabledTurnsItOff) {
  for (const char* setting : {"disabled", "Disabled", "enabled", ""}) {
    SCOPED_TRACE(setting);
    Gesture g;
    g.setting = setting;
    g.app.add_window(labels::kMain, true);
    g.fire("text");
    const bool off = std::string(setting) == "disabled";
    EXPECT_EQ(g.clipboard->reads, off ? 0 : 1);
    EXPECT_EQ(g.app.sent.empty(), off);
    EXPECT_EQ(g.delays.empty(), off);
  }
}

// Letters, digits and the four marks - . _ ~ stay as they are; every other byte becomes a percent
// sign and two upper-case hex digits. A byte that is not valid UTF-8 is first replaced by U+FFFD,
// which encodes as %EF%BF%BD.
TEST(GestureFiring, HowTheTextIsEncoded) {
  struct Case {
    std::string text;
    std::string encoded;
  };
  for (const Case& c : std::vector<Case>{
           {"a b&c", "a%20b%26c"},
           {"\xC3\xA9", "%C3%A9"},
           {"AZaz09-._~", "AZaz09-._~"},
           {"%+/?#=\"\n", "%25%2B%2F%3F%23%3D%22%0A"},
           {"bad\xFF", "bad%EF%BF%BD"},
       })
    EXPECT_EQ(app::encode_clipboard_text(c.text), c.encoded) << c.text;

  // A text beyond the bound is cut before a character, never inside one.
  std::string long_text(app::kMaxClipboardText - 1, 'a');
  // The letter takes two bytes, so the text is one byte over the bound and the bound falls between
  // the two. Both bytes have to go, which leaves one byte less than the bound allows.
  long_text += "\xC3\xA9";
  const std::string encoded = app::encode_clipboard_text(long_text);
  EXPECT_EQ(encoded, std::string(app::kMaxClipboardText - 1, 'a'));
}

struct Commands {
  FakeApp app{MainLoop::Pumped};
  Commands() { app::set_pending_clipboard_text(""); }
  std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (const auto& s : app.sent) out.push_back(s.target + " " + s.event + " " + s.payload);
    return out;
  }
};

// The first call finds nothing waiting and sends nothing. Of the two calls after the text is set
// only one delivers, since delivering empties the waiting text.
TEST(ClipboardTextCommands, TheWaitingTextIsDeliveredOnce) {
  Commands c;
  c.app.add_window(labels::kMain, true);
  app::text_translation_ready(c.app);
  EXPECT_TRUE(c.app.sent.empty());

  app::set_pending_clipboard_text("a%20b");
  app::text_translation_ready(c.app);
  app::text_translation_ready(c.app);
  EXPECT_EQ(c.events(), std::vector<std::string>{R"(main onTextTranslationRequest "a%20b")"});
  EXPECT_EQ(app::pending_clipboard_text(), "");
}

// The text is sent as it was passed in, without encoding, and the mini window is hidden while the
// main one is brought back.
TEST(ClipboardTextCommands, MiniModeOffHandsTheTextToTheMainWindow) {
  Commands c;
  auto& main = c.app.add_window(labels::kMain, false);
  main.minimized = true;
  auto& mini = c.app.add_window(labels::kMini, true);
  app::mini_mode_off(c.app, "/?sl=auto&tl=auto&text=", "hello");
  EXPECT_EQ(c.events(),
            (std::vector<std::string>{R"(main onLogClick {"ksc":"desktop","area":"sho.textedit"})",
                                      R"(main onNavigateUrl "/?sl=auto&tl=auto&text=")",
                                      R"(main onTextTranslationRequest "hello")"}));
  EXPECT_FALSE(mini.visible);
  EXPECT_TRUE(main.visible);
  EXPECT_FALSE(main.minimized);
  EXPECT_TRUE(main.focused);
  // Still waiting: a later text_translation_ready delivers it again.
  EXPECT_EQ(app::pending_clipboard_text(), "hello");
}

// An empty text sends no translation request but still replaces what waited; otherwise a later
// text_translation_ready would deliver "older".
TEST(ClipboardTextCommands, MiniModeOffWithAnEmptyTextClearsWhatWaited) {
  Commands c;
  c.app.add_window(labels::kMain, true);
  app::set_pending_clipboard_text("older");
  app::mini_mode_off(c.app, "https://example.test/x", "");
  EXPECT_EQ(c.events(),
            (std::vector<std::string>{R"(main onLogClick {"ksc":"desktop","area":"sho.textedit"})",
                                      R"(main onNavigateUrl "https://example.test/x")"}));
  EXPECT_EQ(app::pending_clipboard_text(), "");
}

TEST(ClipboardTextCommands, WithoutWindowsOnlyTheTextIsKept) {
  Commands c;
  app::mini_mode_off(c.app, "/", "kept");
  // The click log and the navigation need a main window; the text is addressed to "main" and
  // reaches no window.
  EXPECT_EQ(c.events(), std::vector<std::string>{R"(main onTextTranslationRequest "kept")"});
  EXPECT_EQ(app::pending_clipboard_text(), "kept");
}

}  // namespace
