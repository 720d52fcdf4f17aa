// Website translation beside the main window: where the windows go and with what, the creating
// flags on every path, the page-load reports, the scroll amounts, the resize arithmetic, and the
// values that reach the scripts of "translate".
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "main/website/website_windows.hpp"
#include "platform/scripts.hpp"
#include "support/fake_app.hpp"
#include "utils/program_files.hpp"
#include "window_labels.hpp"

using testing_support::FakeApp;
using testing_support::MainLoop;

namespace {

using json = nlohmann::json;

// The rectangle is fixed at x 100, y 40, width 500 and height 600, and the expected positions in
// the tests are worked out from it.
app::WebsiteTranslationCreateArgs create_args(std::string url, bool is_original,
                                              std::string script = "") {
  return {std::move(url), is_original, std::move(script), app::Pos{100, 40, 500, 600}};
}

// A main window at physical (300, 150) with scale factor 1.5.
void add_main(FakeApp& app) {
  // Dividing by the scale puts the logical corner at (200, 100), the starting point for the
  // expected window positions below.
  auto& main = app.add_window(labels::kMain, true);
  main.position = {300, 150};
  main.scale = 1.5;
}

// Plays the main loop until the building thread has cleared its flag (or a generous while).
bool pump_until_built(FakeApp& app, bool is_original) {
  // The limit turns a build that never finishes into a failed test instead of one that hangs.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The building thread needs the main loop, and here the test thread has to play it. Waiting for
  // the flag without pumping would leave both sides waiting for each other.
  while (app::website_window_creating(is_original)) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    app.pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // One more round handles what was queued between the last pump and the moment the flag was
  // cleared.
  app.pump();
  return app.no_waiters();
}

// The assertion returns from this helper only, so a calling test carries on after a failure; the
// tests check the created windows themselves.
void create_and_wait(FakeApp& app, const app::WebsiteTranslationCreateArgs& args) {
  app::website_translation_create(app, args);
  ASSERT_TRUE(pump_until_built(app, args.is_original));
}

// The creating flags do not belong to a FakeApp, so they outlive the one in a test. A flag left
// set would make the next test's request be ignored.
class WebsiteWindows : public ::testing::Test {
 protected:
  void TearDown() override {
    app::set_website_window_creating(true, false);
    app::set_website_window_creating(false, false);
  }
};

// Covers the whole set of window options in one place: the owner, the geometry, the missing
// decorations and window buttons, and that the window appears without taking the focus.
TEST_F(WebsiteWindows, ANewWindowIsOwnedByMainAndPlacedFromItsLogicalCorner) {
  FakeApp app{MainLoop::Pumped};
  add_main(app);
  create_and_wait(app, create_args("http://127.0.0.5:18080/site", true));
  ASSERT_EQ(app.created.size(), 1u);
  const auto& o = app.created[0];
  EXPECT_EQ(o.label, labels::kOriginal);
  EXPECT_EQ(o.url, "http://127.0.0.5:18080/site");
  EXPECT_EQ(o.owner, labels::kMain);
  // (300, 150) / 1.5 + (100 + 8, 40 + 50)
  EXPECT_DOUBLE_EQ(*o.x, 308);
  // On this axis the corner is 150 / 1.5 = 100, and 40 + 50 is added to it. The size is passed on
  // as given, without the scale factor.
  EXPECT_DOUBLE_EQ(*o.y, 190);
  EXPECT_DOUBLE_EQ(o.width, 500);
  EXPECT_DOUBLE_EQ(o.height, 600);
  EXPECT_FALSE(o.decorations);
  EXPECT_FALSE(o.focus);
  EXPECT_TRUE(o.visible);
  EXPECT_FALSE(o.minimizable || o.maximizable || o.closable);
  EXPECT_TRUE(o.user_agent.empty());
  // Compares the whole list, so an additional start-up script would fail the test as well.
  EXPECT_EQ(o.init_scripts,
            std::vector<std::string>{std::string(utils::program_script("website_links.js"))});
  EXPECT_FALSE(app::website_window_creating(true));
}

// The script holds a backtick, a template expression, both kinds of quotes and a backslash, which
// any quoting on the way would alter. It is also the only one: the link script of the original
// window is not added here.
TEST_F(WebsiteWindows, TheTranslatedWindowRunsTheServicesStartUpScriptUnchanged) {
  FakeApp app{MainLoop::Pumped};
  add_main(app);
  const std::string script = "window.__tarova__ = {websiteTranslator: {}}; // `${x}` '\"\\";
  create_and_wait(app, create_args("https://example.test/a?b#c", false, script));
  ASSERT_EQ(app.created.size(), 1u);
  EXPECT_EQ(app.created[0].label, labels::kTranslate);
  EXPECT_EQ(app.created[0].init_scripts, std::vector<std::string>{script});
}

TEST_F(WebsiteWindows, OnlyWebAddressesOpenAndTheFlagIsClearedEitherWay) {
  for (const char* url :
       {"file:///etc/passwd", "data:text/html,<p>x</p>", "javascript:alert(1)",
        "app://localhost/welcome", "/relative", "", "ftp://example.test/", "http://"}) {
    FakeApp app{MainLoop::Pumped};
    add_main(app);
    create_and_wait(app, create_args(url, false));
    EXPECT_TRUE(app.created.empty()) << url;
    EXPECT_FALSE(app.has(labels::kTranslate)) << url;
    // A flag that stayed set after a refused address would block later requests for this window.
    EXPECT_FALSE(app::website_window_creating(false)) << url;
  }
}

// add_main is left out on purpose: the new window needs an owner and a corner to be placed from,
// so without "main" there is nothing to build.
TEST_F(WebsiteWindows, NoMainWindowBuildsNothingAndClearsTheFlag) {
  FakeApp app{MainLoop::Pumped};
  create_and_wait(app, create_args("http://127.0.0.5:18080/", true));
  EXPECT_TRUE(app.created.empty());
  EXPECT_FALSE(app::website_window_creating(true));
}

// Calls the create function directly, because create_and_wait would let the first build finish
// before the second request is made. The two addresses differ, so the one that was opened shows
// which request won.
TEST_F(WebsiteWindows, ASecondRequestWhileTheFirstBuildsIsIgnored) {
  FakeApp app{MainLoop::Pumped};
  add_main(app);
  app::website_translation_create(app, create_args("http://127.0.0.5:18080/one", true));
  // The first thread has not reached the main loop yet: its flag holds the second one off.
  app::website_translation_create(app, create_args("http://127.0.0.5:18080/two", true));
  ASSERT_TRUE(pump_until_built(app, true));
  ASSERT_EQ(app.created.size(), 1u);
  EXPECT_EQ(app.created[0].url, "http://127.0.0.5:18080/one");
}

TEST_F(WebsiteWindows, AnExistingWindowIsKeptAsItIsAndTheFlagCleared) {
  FakeApp app{MainLoop::Pumped};
  add_main(app);
  create_and_wait(app, create_args("http://127.0.0.5:18080/one", true));
  // The position is changed by hand so that a second request that moved or rebuilt the window
  // would show up in the checks below.
  app.windows.at(labels::kOriginal).position = {1, 2};
  create_and_wait(app, create_args("http://127.0.0.6:18080/two", true));
  EXPECT_EQ(app.created.size(), 1u);
  EXPECT_EQ(app.windows.at(labels::kOriginal).url, "http://127.0.0.5:18080/one");
  EXPECT_DOUBLE_EQ(app.windows.at(labels::kOriginal).position.x, 1);
  EXPECT_FALSE(app::website_window_creating(true));
}

// The two website windows are removed, while the settings window is only hidden: at() would throw
// if it were gone. The main window stays visible.
TEST_F(WebsiteWindows, DestroyClosesTheAuxiliaryWindowsAndClearsBothFlags) {
  FakeApp app{MainLoop::Pumped};
  add_main(app);
  app.add_window(labels::kOriginal, true);
  app.add_window(labels::kTranslate, true);
  app.add_window(labels::kSetting, true);
  // Sets both flags by hand, as if two builds were under way, so the test shows that destroying
  // resets them without a builder thread doing it.
  app::set_website_window_creating(true, true);
  app::set_website_window_creating(false, true);
  app::website_translation_destroy(app);
  app.pump();
  EXPECT_FALSE(app::website_window_creating(true));
  EXPECT_FALSE(app::website_window_creating(false));
  EXPECT_FALSE(app.has(labels::kOriginal));
  EXPECT_FALSE(app.has(labels::kTranslate));
  EXPECT_FALSE(app.windows.at(labels::kSetting).visible);
  EXPECT_TRUE(app.windows.at(labels::kMain).visible);
  // A new request is taken again.
  create_and_wait(app, create_args("http://127.0.0.5:18080/", false));
  EXPECT_TRUE(app.has(labels::kTranslate));
}

// A scale that is zero, negative, infinite or not a number gives no corner at all, because
// dividing by it would yield no usable position.
TEST(WebsitePlacement, ScaleAndSizesAreKeptWithinWhatTheToolkitTakes) {
  EXPECT_FALSE(app::logical_corner({300, 150}, 0));
  EXPECT_FALSE(app::logical_corner({300, 150}, -1));
  EXPECT_FALSE(app::logical_corner({300, 150}, std::nan("")));
  EXPECT_FALSE(app::logical_corner({300, 150}, std::numeric_limits<double>::infinity()));
  const double inf = std::numeric_limits<double>::infinity();
  struct Row {
    double in, coordinate, size;
  };
  // Coordinates are held between -32768 and 32767 and sizes between 1 and 32767. The value -5
  // stays a coordinate but becomes size 1, and NaN falls back to 0 and 1. Fractions such as 12.5
  // are kept.
  for (const Row& r : {Row{12.5, 12.5, 12.5}, Row{-5, -5, 1}, Row{0, 0, 1}, Row{1e12, 32767, 32767},
                       Row{-inf, -32768, 1}, Row{std::nan(""), 0, 1}}) {
    EXPECT_DOUBLE_EQ(app::fit_coordinate(r.in), r.coordinate) << r.in;
    EXPECT_DOUBLE_EQ(app::fit_size(r.in), r.size) << r.in;
  }
}

// The original page answers a finished load by running a script in its own window, while the
// translated page sends an event to the main window. No "translate" window is added here, and the
// event is sent all the same.
TEST(WebsitePageLoads, OnlyTheFinishedStageReports) {
  FakeApp app{MainLoop::Pumped};
  add_main(app);
  app.add_window(labels::kOriginal, true);
  app::on_original_page_load(app, platform::PageLoadEvent::Started, "http://a.test/");
  app::on_translate_page_load(app, platform::PageLoadEvent::Started, "http://a.test/");
  EXPECT_TRUE(app.windows.at(labels::kOriginal).scripts.empty());
  EXPECT_TRUE(app.sent.empty());

  app::on_original_page_load(app, platform::PageLoadEvent::Finished, "http://a.test/");
  // Exactly one script also proves that the Started call added none.
  ASSERT_EQ(app.windows.at(labels::kOriginal).scripts.size(), 1u);
  EXPECT_EQ(app.windows.at(labels::kOriginal).scripts[0].first,
            utils::program_script("website_address_watch.js"));
  EXPECT_TRUE(app.windows.at(labels::kMain).scripts.empty());

  app::on_translate_page_load(app, platform::PageLoadEvent::Finished, "http://a.test/p?q=\"1\"#f");
  ASSERT_EQ(app.sent.size(), 1u);
  EXPECT_EQ(app.sent[0].target, labels::kMain);
  EXPECT_EQ(app.sent[0].event, "onWebsiteTranslationReady");
  // The payload is the address as a JSON string, so the quotes inside it arrive escaped.
  EXPECT_EQ(app.sent[0].payload, R"("http://a.test/p?q=\"1\"#f")");
}

// The text is the shortest one that still reads back as the same float. Going through double would
// turn 0.1f into 0.10000000149011612. There is no exponent form, so 1e-7 is written out in full,
// and negative zero keeps its sign.
TEST(WebsiteScroll, AmountsAreTheShortestTextOfTheFloat) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Row {
    float value;
    const char* text;
  };
  for (const Row& r : {Row{0.1f, "0.1"}, Row{0, "0"}, Row{-0.0f, "-0"}, Row{3, "3"}, Row{-4, "-4"},
                       Row{12, "12"}, Row{-2.5f, "-2.5"}, Row{0.5f, "0.5"}, Row{1000000, "1000000"},
                       Row{1e-7f, "0.0000001"}, Row{inf, "inf"}, Row{-inf, "-inf"}})
    EXPECT_EQ(app::scroll_amount_text(r.value), r.text) << r.value;
}

// An object is read by key, in any order and with extra keys ignored, while an array must have
// exactly two numbers. A missing value, or a number given as a string, rejects the whole payload.
// The value 1e39 is beyond the range of a float and becomes "inf". The last row is well-formed but
// over 2000 bytes long, and is refused for its length.
TEST(WebsiteScroll, PayloadsGiveTheScriptsArgumentsOrNothing) {
  struct Row {
    std::string payload;
    std::optional<std::string> args;
  };
  const Row rows[] = {
      {R"({"scroll_x": 0.1, "scroll_y": 0})", R"({"x":"0.1","y":"0"})"},
      {"[3, -4]", R"({"x":"3","y":"-4"})"},
      {R"({"scroll_y": -2.5, "scroll_x": 12, "extra": [1]})", R"({"x":"12","y":"-2.5"})"},
      {R"({"scroll_x": 1e39, "scroll_y": -1e39})", R"({"x":"inf","y":"-inf"})"},
      {R"({"scroll_x": 1})", std::nullopt},
      {R"({"scroll_x": "1", "scroll_y": 2})", std::nullopt},
      {"[1, 2, 3]", std::nullopt},
      {"null", std::nullopt},
      {R"({"scroll_x": 1, "scroll_y": 2, "pad": ")" + std::string(2000, 'x') + "\"}", std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(app::scroll_script_args(row.payload), row.args);
}

// The first call has no window and the second lacks scroll_y. Both must pass quietly, and the
// single script counted at the end belongs to the third call.
TEST(WebsiteScroll, TheOriginalPageScrollsWhenItExists) {
  FakeApp app{MainLoop::Pumped};
  app::scroll_original(app, R"({"scroll_x": 0, "scroll_y": 120})");  // no window: nothing
  auto& original = app.add_window(labels::kOriginal, true);
  app::scroll_original(app, R"({"scroll_x": 1})");
  EXPECT_TRUE(original.scripts.empty());
  app::scroll_original(app, R"({"scroll_x": 0, "scroll_y": 120})");
  ASSERT_EQ(original.scripts.size(), 1u);
  EXPECT_EQ(original.scripts[0].first, utils::program_script("website_scroll.js"));
  EXPECT_EQ(original.scripts[0].second, R"({"x":"0","y":"120"})");
}

TEST(WebsiteResize, OffsetsCorrectionAndWhatIsLeftAlone) {
  // When changes is false there is no plan at all. When it is true, a missing size or offset means
  // that this part of the window is left alone.
  struct Row {
    app::Pos pos;
    bool changes;
    std::optional<platform::Size> size;
    std::optional<platform::Position> offset;
  };
  const double nan = std::nan("");
  // In the first row the width loses 2 (500 to 498), the height stays, and the offset is x + 9 and
  // y + 52, giving 109 and 92. A rectangle at 0, 0 yields no plan, but 0, 10 does. In the fourth
  // row the size would come to 0 by 0 and is left out, while a width of -1 in the fifth is passed
  // on.
  const Row rows[] = {
      {{100, 40, 500, 600}, true, platform::Size{498, 600}, platform::Position{109, 92}},
      {{0, 0, 500, 600}, false, std::nullopt, std::nullopt},
      {{0, 10, 500, 600}, true, platform::Size{498, 600}, platform::Position{9, 62}},
      {{5, 5, 2, 0}, true, std::nullopt, platform::Position{14, 57}},
      {{-100, -100, 1, 1}, true, platform::Size{-1, 1}, std::nullopt},
      {{nan, nan, nan, nan}, true, std::nullopt, std::nullopt},
  };
  for (const auto& row : rows) {
    const auto plan = app::resize_plan(row.pos);
    ASSERT_EQ(plan.has_value(), row.changes) << row.pos.x;
    if (!plan) continue;
    EXPECT_EQ(plan->size.has_value(), row.size.has_value()) << row.pos.x;
    // A mismatch in presence has already been reported above, so this guard only keeps the test
    // from reading an empty value.
    if (plan->size && row.size) {
      EXPECT_DOUBLE_EQ(plan->size->width, row.size->width);
      EXPECT_DOUBLE_EQ(plan->size->height, row.size->height);
    }
    EXPECT_EQ(plan->offset.has_value(), row.offset.has_value()) << row.pos.x;
    if (plan->offset && row.offset) {
      EXPECT_DOUBLE_EQ(plan->offset->x, row.offset->x);
      EXPECT_DOUBLE_EQ(plan->offset->y, row.offset->y);
    }
  }
}

// Adds the planned offset (109, 92) to the logical corner (200, 100). Creation uses smaller
// offsets, so the same rectangle gives 308, 190 on creation but 309, 192 after a resize.
TEST(WebsiteResize, TheWindowMovesFromMainsLogicalCorner) {
  FakeApp app{MainLoop::Pumped};
  add_main(app);
  auto& translate = app.add_window(labels::kTranslate, true);
  app::website_translation_resize(app, false, {100, 40, 500, 600});
  EXPECT_DOUBLE_EQ(translate.position.x, 309);
  EXPECT_DOUBLE_EQ(translate.position.y, 192);
  EXPECT_DOUBLE_EQ(translate.size.width, 498);
  EXPECT_DOUBLE_EQ(translate.size.height, 600);
  // "original" is not there: nothing to move.
  app::website_translation_resize(app, true, {100, 40, 500, 600});
  // Resizing must not bring a missing window into being.
  EXPECT_FALSE(app.has(labels::kOriginal));
}

TEST(WebsiteTranslator, EveryValueReachesTheScriptAsJsonTheTemplateAmongThem) {
  // Holds what could end a string, a call or a script element if it were pasted into code: quotes,
  // a closing bracket, a backslash, a line break, a template expression and a closing tag.
  const std::string hostile = "x'); alert(1); ('\\\n`${1}`</script>";
  const app::WebsiteTranslationTranslateArgs args{
      {hostile + "-s", hostile + "-t"}, hostile + "-api", {"<b>${'tip'}</b>\\n", -250}};
  // Parsing the arguments back and comparing each value shows that the escaping loses nothing. The
  // negative delay passes through unchanged as well.
  const auto values = json::parse(app::translator_args(args));
  EXPECT_EQ(values.at("api"), hostile + "-api");
  EXPECT_EQ(values.at("source"), hostile + "-s");
  EXPECT_EQ(values.at("target"), hostile + "-t");
  EXPECT_EQ(values.at("delay"), -250);
  EXPECT_EQ(values.at("template"), "<b>${'tip'}</b>\\n");

  // Bytes that are not UTF-8 cannot travel as they are; they arrive replaced.
  const app::WebsiteTranslationTranslateArgs broken{{"en", "ko"}, "a\xff", {"t\xfe", 0}};
  EXPECT_EQ(json::parse(app::translator_args(broken)).at("api"), "a\uFFFD");
  EXPECT_EQ(json::parse(app::translator_args(broken)).at("template"), "t\uFFFD");

  // Compares the whole object, so a reload carries the two languages and nothing more.
  const auto reload = json::parse(app::reload_args({"en", hostile}));
  EXPECT_EQ(reload, (json{{"source", "en"}, {"target", hostile}}));
}

// A template is the page's text: whatever it holds, the script run is the embedded one, unchanged
// (so it parses as it always does), and the template reaches it as the very text given.
TEST(WebsiteTranslator, NoTemplateChangesTheScriptAndEachArrivesAsGiven) {
  // Each entry aims at one way of breaking out of script text: backticks, escapes, template
  // expressions, line ends including U+2028 and U+2029, and a closing tag. The empty template must
  // arrive too, and the last one, 1,048,576 backticks, shows that a large template is not cut or
  // refused.
  const std::vector<std::string> templates = {
      "it`s <b>bold</b>",
      "a \\ backslash, \\u0041 and \\` escaped",
      "${alert(document.cookie)} and ${1 + 1}",
      "line one\nline two\r\nline three\u2028\u2029end",
      "</script><script>alert(1)</script>",
      "",
      std::string(1 << 20, '`'),
  };
  FakeApp app{MainLoop::Pumped};
  app.add_window(labels::kMain, true);
  auto& translate = app.add_window(labels::kTranslate, true);
  for (const auto& text : templates) {
    // Only the first 40 bytes go into the trace, which keeps the large template out of it.
    SCOPED_TRACE(text.substr(0, 40));
    // Cleared each time, so the count of one below refers to the current template alone.
    translate.scripts.clear();
    app::website_translation_translate(app, {{"en", "ko"}, "https://api.test/", {text, 0}});
    ASSERT_EQ(translate.scripts.size(), 1u);
    // The script text is the same for every template; what varies is only the arguments passed
    // beside it.
    EXPECT_EQ(translate.scripts[0].first, utils::program_script("website_translator.js"));
    EXPECT_EQ(json::parse(translate.scripts[0].second).at("template"), text);
  }
}

TEST(WebsiteTranslator, ScriptsRunInTranslateOnlyWhenItExists) {
  FakeApp app{MainLoop::Pumped};
  app.add_window(labels::kMain, true);
  const app::WebsiteTranslationTranslateArgs args{{"en", "ko"}, "https://api.test/", {"t", 0}};
  // With no "translate" window both calls do nothing, and in particular do not fall back to the
  // main window.
  app::website_translation_translate(app, args);
  app::website_translation_reload(app, {"en", "ko"});
  EXPECT_TRUE(app.windows.at(labels::kMain).scripts.empty());
  auto& translate = app.add_window(labels::kTranslate, true);
  app::website_translation_translate(app, args);
  app::website_translation_reload(app, {"en", "ko"});
  ASSERT_EQ(translate.scripts.size(), 2u);
  EXPECT_EQ(translate.scripts[0].first, utils::program_script("website_translator.js"));
  EXPECT_EQ(json::parse(translate.scripts[0].second).at("template"), "t");
  EXPECT_EQ(translate.scripts[1].first, utils::program_script("website_reload.js"));
  // Compared as exact text, so the key order and the lack of spaces are part of the expectation.
  EXPECT_EQ(translate.scripts[1].second, R"({"source":"en","target":"ko"})");
}

}  // namespace
