// The application menu: its two forms in the shipped languages, the history items' rule, the
// texts that may be missing, the JSON form that test builds print, and rebuilds that overlap.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "menu/app_menu.hpp"
#include "menu/login_menus.hpp"
#include "menu/menu_text.hpp"
#include "support/fake_app.hpp"
#include "utils/locale.hpp"
#include "window_labels.hpp"

using testing_support::FakeApp;
using testing_support::MainLoop;

namespace {

using platform::Menu;
using platform::MenuItem;
using platform::MenuItemKind;

// Builds the application menu from the language tables in the source tree and compares it as text
// lines or JSON. A table goes through lookup_in to app_menu_model, which returns either a menu or
// the first text it could not find; model unwraps that result and outline flattens it for
// comparison. The later tests attach menus to a FakeApp, where work started by the spawn functions
// reaches the windows only through the pumped main loop, so its order there decides what stays
// attached.
nlohmann::json shipped_table(const std::string& code) {
  std::ifstream in(std::string(TAROVA_SOURCE_DIR) + "/pages/src/langs/" + code + ".json");
  // A file that is absent or empty makes the parse throw, so a wrong language code fails the test
  // instead of giving an empty table.
  return nlohmann::json::parse(in);
}

// The returned function holds a reference to the table, so the table must outlive it. The callers
// here keep the table in a local variable and use the lookup within a single call.
menu::TextLookup lookup_in(const nlohmann::json& table) {
  return [&table](std::string_view ns, std::string_view key) {
    return menu::menu_text(table, ns, key);
  };
}

Menu model(bool logged_in, bool history, const nlohmann::json& table) {
  auto built = menu::app_menu_model(logged_in, history, lookup_in(table));
  // ADD_FAILURE records which text is missing but does not stop. The std::get below then throws on
  // the wrong alternative, which ends the test after the useful message has been logged.
  if (auto* missing = std::get_if<menu::MissingText>(&built))
    ADD_FAILURE() << "missing " << missing->ns << "." << missing->key;
  return std::get<Menu>(built);
}

// One line per entry: "item id text", "sep", "sub text", "edit role text"; submenus indented.
void outline(const std::vector<MenuItem>& items, std::vector<std::string>& out,
             const std::string& indent = "") {
  for (const auto& item : items) {
    // There is no default case, so a kind added to the enum can be noticed by compiler warnings
    // instead of silently vanishing from the outline.
    switch (item.kind) {
      case MenuItemKind::Item:
        out.push_back(indent + "item " + item.id + " " + item.text);
        break;
      case MenuItemKind::Separator:
        out.push_back(indent + "sep");
        break;
      case MenuItemKind::Submenu:
        out.push_back(indent + "sub " + item.text);
        // Each level adds two spaces, so the nesting can be read from a flat list of lines and a
        // misplaced item changes its line.
        outline(item.items, out, indent + "  ");
        break;
      case MenuItemKind::Predefined:
        // The role comes before the text, as in "edit SelectAll Select all": the first word is the
        // editing command, the rest is the label from the language table.
        out.push_back(indent + "edit " + std::string(platform::editing_command(item.role)) + " " +
                      item.text);
        break;
      case MenuItemKind::Check:
      case MenuItemKind::Icon:
        // Page menus may hold these kinds, but in the application menu they count as a failure,
        // not as a line to compare.
        ADD_FAILURE() << "the program's menu has no check or icon items";
        break;
    }
  }
}

// Starts the recursive form with an empty list and no indent, so that whole menus can be compared
// with one EXPECT_EQ.
std::vector<std::string> outline(const Menu& menu) {
  std::vector<std::string> out;
  outline(menu.items, out);
  return out;
}

TEST(AppMenu, BothFormsInEnglishAndKorean) {
  struct Row {
    const char* code;
    bool logged_in;
    std::vector<std::string> expected;
  };
  // The forms differ in two places: the Home submenu offers either login or logout, and the Move
  // submenu exists only when logged in. That gives four top-level entries logged out and five
  // logged in.
  const std::vector<Row> rows = {
      {"en",
       false,
       {"item history_back 〈", "item history_forward 〉", "sub Home",
        "  item version Tarova Didi Information", "  sep", "  item setting Settings",
        "  item move-web Open Tarova Didi Web", "  item login Log In", "  sep", "  item quit Exit",
        "sub Edit", "  edit Cut Cut", "  edit Copy Copy", "  edit Paste Paste",
        "  edit SelectAll Select all"}},
      {"en",
       true,
       {"item history_back 〈",
        "item history_forward 〉",
        "sub Home",
        "  item version Tarova Didi Information",
        "  sep",
        "  item setting Settings",
        "  item move-web Open Tarova Didi Web",
        "  item logout Log out",
        "  sep",
        "  item quit Exit",
        "sub Move",
        "  item text Text translation",
        "  item image Image translation",
        "  item docs Document translation",
        "  item website Website translation",
        "  sep",
        "  item screen_capture Capture and Translate Image",
        "  sep",
        "  item account Account Management",
        "  item translation Translation Management",
        "sub Edit",
        "  edit Cut Cut",
        "  edit Copy Copy",
        "  edit Paste Paste",
        "  edit SelectAll Select all"}},
      {"ko",
       false,
       {"item history_back 〈", "item history_forward 〉", "sub 홈",
        "  item version Tarova Didi 정보", "  sep", "  item setting 환경 설정",
        "  item move-web Tarova Didi 웹 열기", "  item login 로그인", "  sep", "  item quit 종료",
        "sub 수정", "  edit Cut 자르기", "  edit Copy 복사", "  edit Paste 붙여넣기",
        "  edit SelectAll 모두 선택"}},
      {"ko",
       true,
       {"item history_back 〈",
        "item history_forward 〉",
        "sub 홈",
        "  item version Tarova Didi 정보",
        "  sep",
        "  item setting 환경 설정",
        "  item move-web Tarova Didi 웹 열기",
        "  item logout 로그아웃",
        "  sep",
        "  item quit 종료",
        "sub 이동",
        "  item text 텍스트 번역",
        "  item image 이미지 번역",
        "  item docs 문서 번역",
        "  item website 웹사이트 번역",
        "  sep",
        "  item screen_capture 캡처 후 이미지 번역",
        "  sep",
        "  item account 계정 관리",
        "  item translation 번역 관리",
        "sub 수정",
        "  edit Cut 자르기",
        "  edit Copy 복사",
        "  edit Paste 붙여넣기",
        "  edit SelectAll 모두 선택"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.code) + (row.logged_in ? " logged in" : " logged out"));
    const auto table = shipped_table(row.code);
    // The history flag is true here and the outline does not show the enabled state, which has a
    // test of its own below.
    EXPECT_EQ(outline(model(row.logged_in, true, table)), row.expected);
  }
}

TEST(AppMenu, EveryShippedLanguageHasEveryMenuText) {
  for (const char* code : {"ko", "en", "ja", "cn", "tw", "vi", "id"}) {
    const auto table = shipped_table(code);
    for (bool logged_in : {false, true}) {
      SCOPED_TRACE(code);
      auto built = menu::app_menu_model(logged_in, true, lookup_in(table));
      ASSERT_TRUE(std::holds_alternative<Menu>(built));
      // The edit items have their own texts too, not the defaults.
      const auto& edit = std::get<Menu>(built).items.back();
      // An edit item without a text does not make the build fail, it just gets an empty one, so
      // the check for a Menu above would not notice a gap in a table.
      for (const auto& item : edit.items) EXPECT_FALSE(item.text.empty());
    }
  }
}

TEST(AppMenu, HistoryItemsFollowTheFlagOnlyWhenLoggedIn) {
  struct Row {
    bool logged_in;
    bool flag;
    // The expected state is "logged out, or the flag is set": of the four combinations only logged
    // in with a false flag disables the items.
    bool enabled;
  };
  const auto table = shipped_table("en");
  for (const Row& row : std::vector<Row>{
           {false, false, true}, {false, true, true}, {true, true, true}, {true, false, false}}) {
    SCOPED_TRACE(::testing::Message() << "logged in " << row.logged_in << " flag " << row.flag);
    const Menu menu = model(row.logged_in, row.flag, table);
    // Back and forward are the first two top-level entries in both forms, so the indices hold
    // whether or not the Move submenu is present.
    EXPECT_EQ(menu.items[0].enabled, row.enabled);
    EXPECT_EQ(menu.items[1].enabled, row.enabled);
    for (std::size_t i = 2; i < menu.items.size(); ++i) EXPECT_TRUE(menu.items[i].enabled);
  }
}

TEST(AppMenu, EditItemWithoutItsTextKeepsTheDefault) {
  auto table = shipped_table("en");
  table["desktop"].erase("DESKTOP_CUT");
  // A value that is not a string counts the same as an absent key.
  table["desktop"]["DESKTOP_PASTE"] = 7;
  const Menu menu = model(false, true, table);
  const auto& edit = menu.items.back().items;
  // The model keeps the text empty to mean "use the default". The default word is filled in later,
  // in the JSON form below.
  EXPECT_EQ(edit[0].text, "");
  EXPECT_EQ(edit[1].text, "Copy");
  EXPECT_EQ(edit[2].text, "");
  const auto json = menu::menu_to_json(menu);
  EXPECT_EQ(json["items"].back()["items"][0]["text"], "Cut");
  EXPECT_EQ(json["items"].back()["items"][2]["text"], "Paste");
}

TEST(AppMenu, MissingTextOfAPlainItemOrSubmenuIsReported) {
  struct Row {
    const char* ns;
    const char* key;
    bool logged_in;
  };
  for (const Row& row : std::vector<Row>{{"desktop", "DESKTOP_EXIT", false},
                                         {"common", "HOME", false},
                                         {"common", "LOGOUT", true},
                                         {"desktop", "DESKTOP_MOVE", true},
                                         {"common", "MANAGE_TRANSLATE", true}}) {
    SCOPED_TRACE(row.key);
    auto table = shipped_table("en");
    // A null value stands for a missing text too. The table is read afresh for each row, so one
    // row's damage does not reach the next.
    table[row.ns][row.key] = nullptr;
    auto built = menu::app_menu_model(row.logged_in, true, lookup_in(table));
    ASSERT_TRUE(std::holds_alternative<menu::MissingText>(built));
    // The result names the exact namespace and key, so a gap in a language table can be found from
    // the report alone.
    EXPECT_EQ(std::get<menu::MissingText>(built).ns, row.ns);
    EXPECT_EQ(std::get<menu::MissingText>(built).key, row.key);
  }
  // A text only the other form uses is not needed.
  auto table = shipped_table("en");
  // The Move submenu belongs to the logged-in form, so the logged-out build must not look its
  // title up and must still succeed.
  table["desktop"].erase("DESKTOP_MOVE");
  EXPECT_TRUE(std::holds_alternative<Menu>(menu::app_menu_model(false, true, lookup_in(table))));
}

TEST(AppMenu, JsonFormForTheTests) {
  Menu menu;
  menu.items = {
      MenuItem::item("history_back", "〈", false),
      MenuItem::submenu("Edit", {MenuItem::separator(),
                                 MenuItem::predefined(platform::PredefinedItem::SelectAll, "")})};
  // Comparing the dumped string fixes the key order as well. "type" before "id" is not
  // alphabetical, so the writer must keep insertion order, which the default nlohmann::json does
  // not. A separator carries nothing but its type, and a predefined entry with an empty text gets
  // its default one and no "enabled".
  EXPECT_EQ(menu::menu_to_json(menu).dump(),
            R"({"items":[{"type":"item","id":"history_back","text":"〈","enabled":false},)"
            R"({"type":"submenu","text":"Edit","enabled":true,"items":[{"type":"separator"},)"
            R"({"type":"predefined","role":"select_all","text":"Select All"}]}]})");
}

TEST(AppMenu, JsonFormOfPageMenuEntries) {
  MenuItem check = MenuItem::item("bold", "Bold");
  check.kind = MenuItemKind::Check;
  check.checked = true;
  // The accelerator is printed in its parsed form: "CmdOrCtrl+Shift+B" comes out as
  // "Control+Shift+b".
  check.accelerator = platform::parse_accelerator("CmdOrCtrl+Shift+B");
  MenuItem icon = MenuItem::item("logo", "Logo", false);
  icon.kind = MenuItemKind::Icon;
  // Two pixels by one with eight bytes of data, four for each pixel. The JSON gives only the
  // dimensions and leaves the bytes out.
  icon.icon = {2, 1, std::string(8, '\xff')};
  Menu menu;
  menu.items = {check, icon, MenuItem::predefined(platform::PredefinedItem::Redo, "")};
  EXPECT_EQ(menu::menu_to_json(menu).dump(),
            R"({"items":[{"type":"check","id":"bold","text":"Bold","enabled":true,"checked":true,)"
            R"("accelerator":"Control+Shift+b"},)"
            R"({"type":"icon","id":"logo","text":"Logo","enabled":false,)"
            R"("icon":{"width":2,"height":1}},)"
            R"({"type":"predefined","role":"redo","text":"Redo"}]})");
}

TEST(AppMenu, LanguageOfTheLocale) {
  struct Row {
    const char* tag;
    const char* code;
  };
  // Tags match by exact spelling: "KO-KR" is not recognised because of its case. For Chinese the
  // region matters and not every form is known, so "zh-Hans" and "zh-HK" get English while
  // "zh-Hant-HK" gets "tw". An empty or unknown tag gives English too.
  for (const Row& row : std::vector<Row>{{"ko-KR", "ko"},
                                         {"zh-CN", "cn"},
                                         {"zh-Hans-CN", "cn"},
                                         {"zh-Hant-HK", "tw"},
                                         {"zh-TW", "tw"},
                                         {"zh-Hans", "en"},
                                         {"zh-HK", "en"},
                                         {"KO-KR", "en"},
                                         {"ja", "ja"},
                                         {"pt-BR", "en"},
                                         {"", "en"}}) {
    EXPECT_EQ(utils::locale_to_i18n_code(row.tag), row.code) << row.tag;
  }
}

TEST(AppMenu, OverlappingRebuildsLeaveTheLastLoginStateAttached) {
  testing_support::install_language_tables();
  // The threads of login changes in a row may reach the main loop in any order: in the order of
  // the changes or the other way round, the last change (logged out, unlike the first two) is the
  // one that stays attached.
  for (const bool newest_first : {false, true}) {
    SCOPED_TRACE(newest_first ? "newest first" : "oldest first");
    FakeApp app{MainLoop::Pumped};
    app.add_window(labels::kMain, true);
    // Counts the steps expected in the queue. It starts again at zero with each new FakeApp.
    std::size_t spawned = 0;
    for (const bool logged_in : {true, true, false}) {
      menu::spawn_login_menus(app, logged_in);
      // Each rebuild hands the main loop exactly one step: attach, or drop when a later one
      // exists. Waiting for it keeps the queue in the order of the changes.
      ASSERT_TRUE(app.wait_until_queued(++spawned));
    }
    // Newest first is the harder case: the logged-out menu is attached first, and the two older
    // logged-in rebuilds that run after it must drop theirs instead of replacing it.
    if (newest_first)
      app.pump_newest_first();
    else
      app.pump();
    // All three rebuilds went through the loop, including the two that had nothing to attach.
    EXPECT_EQ(app.waited_steps, 3);
    ASSERT_TRUE(app.pump_until([&] { return app.no_waiters(); }));  // the threads have left
    ASSERT_TRUE(app.windows[labels::kMain].menu);
    EXPECT_EQ(app.windows[labels::kMain].menu->items.size(), 4u) << "the logged-out form";
    EXPECT_FALSE(app.tray) << "no tray while logged out";
  }
  // Logged in last: the logged-in menus, and the tray shown with its menu.
  FakeApp app{MainLoop::Pumped};
  app.add_window(labels::kMain, true);
  // Login changes in a row; their threads may reach the main loop in any order.
  menu::spawn_login_menus(app, true);
  // A logged-out rebuild between two logged-in ones: if it were applied last, the window would
  // have four entries and no tray.
  menu::spawn_login_menus(app, false);
  menu::spawn_login_menus(app, true);
  // Each rebuild ends after its step on the main loop: attach, or drop when a later one exists.
  ASSERT_TRUE(app.pump_until([&] { return !menu::login_menus_under_way(); }));
  // Checked with ASSERT because the next line dereferences the menu.
  ASSERT_TRUE(app.windows[labels::kMain].menu);
  const auto& items = app.windows[labels::kMain].menu->items;
  ASSERT_EQ(items.size(), 5u);  // the logged-in form: back, forward, home, move, edit
  EXPECT_TRUE(app.tray);
  ASSERT_TRUE(app.tray_menu);
  EXPECT_EQ(app.tray_menu->items[7].id, "logout");
}

TEST(AppMenu, RebuildWithoutMainWindowChangesNothing) {
  testing_support::install_language_tables();
  FakeApp app{MainLoop::Pumped};
  app.add_window(labels::kWelcome, true);
  // Called off the main thread, so this thread has to pump until the call returns. The menu goes
  // to main only, and the welcome window must not receive it in main's place.
  ASSERT_TRUE(app.pump_while_calling([&] { menu::apply_app_menu(app, true); }));
  EXPECT_FALSE(app.windows[labels::kWelcome].menu);
  EXPECT_FALSE(app.touched_off_main());
  // The history items' update likewise waits for its turn and finds nothing to change.
  menu::spawn_menu_item_update(app, "history_back", false);
  // The update runs here and looks for main's menu. The test passes if it copes with there being
  // none.
  app.pump();
}

TEST(AppMenu, ItemUpdatesReachOnlyTopLevelItemsInOrder) {
  testing_support::install_language_tables();
  FakeApp app{MainLoop::Pumped};
  app.add_window(labels::kMain, true);
  menu::apply_app_menu(app, true);  // on the main thread: built and attached at once
  menu::spawn_menu_item_update(app, "history_back", false);
  menu::spawn_menu_item_update(app, "history_forward", false);
  // The second update of the same item. Updates apply in the order they were asked for, so the
  // later true must win over the earlier false.
  menu::spawn_menu_item_update(app, "history_back", true);
  menu::spawn_menu_item_update(app, "text", false);  // inside the move submenu: never found
  EXPECT_TRUE(app.windows[labels::kMain].menu->items[1].enabled)
      << "applied only when the loop runs";
  app.pump();
  const auto& items = app.windows[labels::kMain].menu->items;
  // Enabled again by the third update, while the forward item keeps the false from the second.
  EXPECT_TRUE(items[0].enabled);
  EXPECT_FALSE(items[1].enabled);
  // Index 3 is the Move submenu, after back, forward and Home. Its first item is confirmed by id,
  // so that the check below looks at the item the update named.
  ASSERT_EQ(items[3].items[0].id, "text");
  EXPECT_TRUE(items[3].items[0].enabled);
}

}  // namespace
