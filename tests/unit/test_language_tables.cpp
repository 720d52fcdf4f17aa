// Structural checks over the seven language tables in pages/src/langs.
//
// The same files feed the pages' i18n library and the native menus. The native side has no
// fallback text, so a missing key or a non-string value is a broken installation; the pages fall
// back to Korean silently, which hides a missing translation. These tests catch both before a
// release, together with translation slips that only show at run time: a lost placeholder, a
// dropped <0> tag, a mistyped nested reference or a stray tag.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Table = nlohmann::ordered_json;

// Each code is the stem of a file name, the key in tables() and the suffix of a test name.
// GoogleTest restricts the characters of such suffixes, so a new code should stay alphanumeric.
constexpr std::array<std::string_view, 7> kCodes = {"ko", "en", "ja", "cn", "tw", "vi", "id"};
// Korean sets which keys exist and in what order; English, below, sets which placeholders, tags
// and references a text carries.
constexpr std::string_view kFallbackCode = "ko";
constexpr std::string_view kReferenceCode = "en";

// key_count is an exact number, so adding or removing a key means changing it here as well as in
// each table. A plural text counts twice, once for _one and once for _other.
struct NamespaceShape {
  std::string_view name;
  std::size_t key_count;
};
// The order matters too: it is compared with the order of the top-level members in each file.
constexpr std::array<NamespaceShape, 3> kNamespaces = {{
    {"common", 187},
    {"desktop", 77},
    {"error", 8},
}};

// Both members are views and own nothing, so the strings behind them must live at least until the
// lookup that uses them returns.
struct TextId {
  std::string_view ns;
  std::string_view key;
};

// Labels of the application and tray menus, plus the title the window-event handler compares and
// what a launch that the running instance did not take shows.
constexpr std::array<TextId, 22> kNativeKeys = {{
    {"desktop", "DESKTOP_DIDI_INFO"},
    {"desktop", "DESKTOP_SETTINGS"},
    {"desktop", "DESKTOP_OPEN_DIDI_WEB"},
    {"desktop", "DESKTOP_LOG_IN"},
    {"common", "LOGOUT"},
    {"desktop", "DESKTOP_EXIT"},
    {"desktop", "DESKTOP_TEXT_TRANSLATION"},
    {"desktop", "DESKTOP_IMAGE_TRANSLATION"},
    {"desktop", "DESKTOP_DOCUMENT_TRANSLATION"},
    {"desktop", "DESKTOP_WEBSITE_TRANS"},
    {"desktop", "DESKTOP_CAPTURE_TRANSLATE"},
    {"desktop", "DESKTOP_ACCOUNT_MANAGEMENT"},
    {"common", "MANAGE_TRANSLATE"},
    {"desktop", "DESKTOP_CUT"},
    {"desktop", "DESKTOP_COPY"},
    {"desktop", "DESKTOP_PASTE"},
    {"desktop", "DESKTOP_SELECT_ALL"},
    {"common", "HOME"},
    {"desktop", "DESKTOP_MOVE"},
    {"common", "EDIT2"},
    {"desktop", "DESKTOP_SELECT_SORLANG"},
    {"desktop", "DESKTOP_LAUNCH_NOT_TAKEN"},
}};

// Listed without the _one and _other suffixes, in the order in which the pairs appear in the
// common namespace. PluralFormsComeInAdjacentPairs compares the whole list, so a new plural text
// needs an entry here.
constexpr std::array<std::string_view, 8> kPluralBases = {
    "PAGE_NUMBER",    "COUNT_NUMBER", "COUNT_NUMBER_HIGHLIGHT", "COUNT_TOTAL",
    "COUNT_SELECTED", "COUNT_TIMES",  "COUNT_TIMES_HIGHLIGHT",  "COUNT_PEOPLE",
};

// English states this text without the closing help-centre sentence; every other table has it.
constexpr TextId kEnglishWithoutNestedReference = {"error", "ERROR_404_SUB"};
// Spelled exactly as markers_of extracts it, because it is added to a list of such markers and
// compared with them.
constexpr std::string_view kHelpCentreReference = "$t(common.SERVICE_CENTER)";

// For "en" the path ends in /pages/src/langs/en.json.
std::string table_path(std::string_view code) {
  return std::string(TAROVA_SOURCE_DIR) + "/pages/src/langs/" + std::string(code) + ".json";
}

// Binary mode keeps line endings as they are on disk, which the byte-for-byte comparison in
// IsStoredAsCanonicalJson relies on. A file that cannot be opened gives nullopt, whereas an empty
// file gives an empty string and fails later, in parsing.
std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// With exceptions turned off, a syntax error yields a discarded value, which becomes nullopt here.
// One broken file then fails its own checks instead of throwing while all the tables are being
// loaded.
std::optional<Table> parse_table(const std::string& text) {
  Table table = Table::parse(text, nullptr, /*allow_exceptions=*/false);
  if (table.is_discarded()) return std::nullopt;
  return table;
}

// Loaded once per test binary; every test only reads them.
const std::map<std::string, Table, std::less<>>& tables() {
  // The transparent comparator std::less<> lets table_for search by string_view without building a
  // std::string.
  static const auto loaded = [] {
    std::map<std::string, Table, std::less<>> result;
    for (auto code : kCodes) {
      const auto text = read_file(table_path(code));
      // An unreadable or invalid file is left out of the map without a message. The tests notice
      // it when table_for returns null.
      if (!text) continue;
      if (auto table = parse_table(*text)) result.emplace(code, std::move(*table));
    }
    return result;
  }();
  return loaded;
}

// The pointer refers into the static map, which does not change after loading, so it stays valid
// throughout the tests. Null means that the table did not load.
const Table* table_for(std::string_view code) {
  const auto found = tables().find(code);
  return found == tables().end() ? nullptr : &found->second;
}

// Every kind of failure gives nullopt: no table, no such namespace, no such key, or a value that
// is not a string. An empty text is still a result, so callers can tell it from a missing one.
std::optional<std::string> text_of(std::string_view code, TextId id) {
  const Table* table = table_for(code);
  if (table == nullptr) return std::nullopt;
  const auto ns = table->find(std::string(id.ns));
  if (ns == table->end() || !ns->is_object()) return std::nullopt;
  const auto value = ns->find(std::string(id.key));
  if (value == ns->end() || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// Names come in file order because Table is an ordered_json; the plain json type would sort them
// and make the order checks meaningless.
std::vector<std::string> member_names(const Table& object) {
  std::vector<std::string> names;
  for (const auto& [name, value] : object.items()) names.push_back(name);
  return names;
}

// The regex iterator refers to both text and pattern, so neither may be a temporary that ends
// before the loop does. Matches are copied out from left to right and do not overlap.
std::vector<std::string> all_matches(const std::string& text, const std::regex& pattern) {
  std::vector<std::string> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern);
       it != std::sregex_iterator(); ++it) {
    found.push_back(it->str());
  }
  return found;
}

// Placeholders, numbered tags and nested references, sorted: a translation may reorder them but
// must neither drop nor add one. Line breaks are left out on purpose, each language breaks its
// own lines.
std::vector<std::string> markers_of(const std::string& text) {
  // The three alternatives match {{...}}, numbered tags such as <0> and </0>, and $t(...).
  // "<0>Updating</0><br/>" therefore gives "</0>" and "<0>" in sorted order, and <br/> is not
  // picked up. Repeated markers are kept, so losing one of two is noticed.
  static const std::regex kMarker(R"(\{\{[^{}]*\}\}|</?[0-9]+>|\$t\([^()]*\))");
  auto markers = all_matches(text, kMarker);
  std::sort(markers.begin(), markers.end());
  return markers;
}

// Callers strip everything that is allowed and then look for leftover special characters; any that
// remain belong to malformed markup.
std::string without(std::string text, const std::regex& pattern) {
  return std::regex_replace(text, pattern, "");
}

// The size check has to come first, since the unsigned subtraction would wrap around for a text
// shorter than the suffix.
bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Makes the language code, rather than a running index, the last part of each test name.
std::string code_name(const testing::TestParamInfo<std::string_view>& info) {
  return std::string(info.param);
}

// Runs each test once per language code. table() is null when the file did not load, so a test
// asserts on it before using it.
class EachTable : public testing::TestWithParam<std::string_view> {
 protected:
  const Table* table() const { return table_for(GetParam()); }
};

// The file is read again here because the parsed table no longer holds the original layout.
TEST_P(EachTable, IsStoredAsCanonicalJson) {
  const auto raw = read_file(table_path(GetParam()));
  ASSERT_TRUE(raw) << "cannot read " << table_path(GetParam());
  ASSERT_NE(table(), nullptr) << GetParam() << ".json is not one valid JSON document";
  // Checked on the raw bytes because the JSON parser skips a leading byte order mark, so the
  // parsed table would not show it.
  EXPECT_FALSE(raw->starts_with("\xEF\xBB\xBF")) << "byte order mark";
  // Re-serialising must give the file back byte for byte: this pins the two-space layout and the
  // final newline, and it exposes duplicate keys, which a parser would quietly merge.
  EXPECT_EQ(*raw, table()->dump(2) + "\n");
}

TEST_P(EachTable, HasTheThreeNamespacesInOrderWithTheirKeyCounts) {
  ASSERT_NE(table(), nullptr);
  ASSERT_TRUE(table()->is_object());
  std::vector<std::string> expected;
  for (const auto& ns : kNamespaces) expected.emplace_back(ns.name);
  // This must be an ASSERT: at() below throws for a missing namespace. Comparing whole lists also
  // catches an extra or misplaced one.
  ASSERT_EQ(member_names(*table()), expected);
  for (const auto& ns : kNamespaces) {
    const auto& members = table()->at(std::string(ns.name));
    ASSERT_TRUE(members.is_object()) << ns.name;
    EXPECT_EQ(members.size(), ns.key_count) << ns.name;
  }
}

// Comparing the name lists as vectors catches missing, extra and moved keys alike. A new key must
// go to the same position in every file.
TEST_P(EachTable, HasTheKoreanKeysInTheKoreanOrder) {
  const Table* fallback = table_for(kFallbackCode);
  ASSERT_NE(fallback, nullptr);
  ASSERT_NE(table(), nullptr);
  for (const auto& ns : kNamespaces) {
    const std::string name(ns.name);
    ASSERT_TRUE(table()->contains(name) && fallback->contains(name)) << name;
    EXPECT_EQ(member_names(table()->at(name)), member_names(fallback->at(name))) << name;
  }
}

TEST_P(EachTable, EveryTextIsANonEmptyString) {
  ASSERT_NE(table(), nullptr);
  for (const auto& [ns, members] : table()->items()) {
    for (const auto& [key, value] : members.items()) {
      // Stops at the first value that is not a string, since get<std::string>() on the next line
      // would throw for it.
      ASSERT_TRUE(value.is_string()) << ns << "." << key;
      EXPECT_FALSE(value.get<std::string>().empty()) << ns << "." << key;
    }
  }
}

// Walks the English keys and looks each one up in the language under test. Extra keys in a
// translation do not show here; HasTheKoreanKeysInTheKoreanOrder finds those.
TEST_P(EachTable, KeepsThePlaceholdersTagsAndReferencesOfEnglish) {
  const Table* reference = table_for(kReferenceCode);
  ASSERT_NE(reference, nullptr);
  ASSERT_NE(table(), nullptr);
  for (const auto& [ns, members] : reference->items()) {
    for (const auto& [key, english] : members.items()) {
      const auto translated = text_of(GetParam(), {ns, key});
      ASSERT_TRUE(translated) << ns << "." << key;
      auto expected = markers_of(english.get<std::string>());
      // For this one key, the other languages must have the English markers plus the help-centre
      // reference.
      if (GetParam() != kReferenceCode && ns == kEnglishWithoutNestedReference.ns &&
          key == kEnglishWithoutNestedReference.key) {
        expected.emplace_back(kHelpCentreReference);
        // markers_of returns sorted lists, and "$" sorts before "<" and "{", so a reference
        // appended at the end could be out of place.
        std::sort(expected.begin(), expected.end());
      }
      EXPECT_EQ(markers_of(*translated), expected) << ns << "." << key << ": " << *translated;
    }
  }
}

TEST_P(EachTable, UsesOnlyWellFormedMarkup) {
  ASSERT_NE(table(), nullptr);
  static const std::regex kKnownMarkup(R"(<0>|</0>|<br/>|<br>)");
  // Names are lower-case letters and digits, optionally followed by ", number" with exactly one
  // space. "{{count1, number}}" is removed whole, while "{{Count}}" stays and its braces fail the
  // check.
  static const std::regex kPlaceholder(R"(\{\{[a-z0-9]+(, number)?\}\})");
  // Allows at most one <0>...</0> pair, with line breaks inside or around it. It is needed besides
  // kKnownMarkup because "</0>text<0>" consists of known tags only, yet is in the wrong order.
  static const std::regex kPairedTag(R"(^[^<]*(<br/?>[^<]*)*(<0>[^<]*(<br/?>[^<]*)*</0>)?)"
                                     R"([^<]*(<br/?>[^<]*)*$)");
  for (const auto& [ns, members] : table()->items()) {
    for (const auto& [key, value] : members.items()) {
      if (!value.is_string()) continue;  // reported by EveryTextIsANonEmptyString
      const auto text = value.get<std::string>();
      const auto where = ns + "." + key + ": " + text;
      // A lone ">" is ordinary text (a breadcrumb in a permission step); "<" always opens a tag.
      EXPECT_EQ(without(text, kKnownMarkup).find('<'), std::string::npos) << where;
      EXPECT_EQ(without(text, kPlaceholder).find_first_of("{}"), std::string::npos) << where;
      EXPECT_TRUE(std::regex_match(text, kPairedTag)) << "unbalanced <0> in " << where;
    }
  }
}

TEST_P(EachTable, ResolvesEveryNestedReference) {
  ASSERT_NE(table(), nullptr);
  // Group 1 is the namespace and group 2 the key: "$t(common.SERVICE_CENTER)" splits into "common"
  // and "SERVICE_CENTER". The key part admits a hyphen for names such as LANG_ZH-CN.
  static const std::regex kReference(R"(\$t\(([a-z]+)\.([A-Za-z0-9_-]+)\))");
  for (const auto& [ns, members] : table()->items()) {
    for (const auto& [key, value] : members.items()) {
      if (!value.is_string()) continue;  // reported by EveryTextIsANonEmptyString
      const auto text = value.get<std::string>();
      for (auto it = std::sregex_iterator(text.begin(), text.end(), kReference);
           it != std::sregex_iterator(); ++it) {
        // The target is looked up in the same language. The two temporary strings live until the
        // end of this statement, which is long enough for the views in TextId, and text_of returns
        // its own copy.
        const auto target = text_of(GetParam(), {(*it)[1].str(), (*it)[2].str()});
        EXPECT_TRUE(target) << ns << "." << key << " names " << it->str();
        // A missing target becomes an empty text without markers, so only the expectation above
        // reports it. For an existing target this rules out placeholders and numbered tags as well
        // as further references.
        EXPECT_EQ(markers_of(target.value_or("")), std::vector<std::string>{})
            << it->str() << " must not nest further";
      }
    }
  }
}

TEST_P(EachTable, HoldsEveryNativeMenuTextWithoutMarkup) {
  for (const auto& id : kNativeKeys) {
    const auto text = text_of(GetParam(), id);
    ASSERT_TRUE(text) << id.ns << "." << id.key << " missing or not a string";
    // Menus show a text exactly as stored, so a tag or a placeholder would show literally.
    EXPECT_EQ(text->find_first_of("<>{}$"), std::string::npos) << id.ns << "." << id.key;
  }
}

TEST_P(EachTable, PluralFormsComeInAdjacentPairs) {
  ASSERT_NE(table(), nullptr);
  const auto keys = member_names(table()->at("common"));
  std::vector<std::string> bases;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (ends_with(keys[i], "_one")) {
      // 4 is the length of "_one", so "PAGE_NUMBER_one" gives "PAGE_NUMBER", and the next key must
      // be "PAGE_NUMBER_other".
      const auto base = keys[i].substr(0, keys[i].size() - 4);
      // Guards keys[i + 1] when a _one form is the last key.
      ASSERT_LT(i + 1, keys.size()) << keys[i];
      EXPECT_EQ(keys[i + 1], base + "_other");
      bases.push_back(base);
    } else if (ends_with(keys[i], "_other")) {
      // Finds an _other form that lacks its partner, which the branch above cannot see. 6 is the
      // length of "_other", and i > 0 is tested first so that keys[i - 1] exists.
      EXPECT_TRUE(i > 0 && keys[i - 1] == keys[i].substr(0, keys[i].size() - 6) + "_one")
          << keys[i] << " without its _one form before it";
    }
  }
  // Requires the same bases in the same order, so an unlisted pair fails just as a missing one
  // does.
  EXPECT_EQ(bases, std::vector<std::string>(kPluralBases.begin(), kPluralBases.end()));
}

// A code added to kCodes gets the whole set of EachTable tests without further changes.
INSTANTIATE_TEST_SUITE_P(LanguageTables, EachTable, testing::ValuesIn(kCodes), code_name);

// Only the Korean names are examined, because HasTheKoreanKeysInTheKoreanOrder holds the other
// tables to the same names.
TEST(LanguageTables, KeyNamesFollowTheNamingRules) {
  const Table* fallback = table_for(kFallbackCode);
  ASSERT_NE(fallback, nullptr);
  // Upper case throughout, apart from a plural ending: "PAGE_NUMBER_one" matches and
  // "PAGE_NUMBER_few" does not.
  static const std::regex kKeyName(R"([A-Z][A-Z0-9_]*(_one|_other)?)");
  const std::vector<std::string> hyphen_keys = {"LANG_ZH-CN", "LANG_ZH-TW"};
  std::vector<std::string> seen_hyphen_keys;
  for (const auto& [ns, members] : fallback->items()) {
    for (const auto& [key, value] : members.items()) {
      EXPECT_EQ(key.find('.'), std::string::npos) << key << ": a dot splits the namespace";
      if (key.find('-') != std::string::npos) {
        seen_hyphen_keys.push_back(key);
        // Keys with a hyphen skip the pattern and prefix checks; the comparison after the loops
        // holds them to the exact list instead.
        continue;
      }
      EXPECT_TRUE(std::regex_match(key, kKeyName)) << ns << "." << key;
      if (ns == "desktop") {
        EXPECT_TRUE(key.starts_with("DESKTOP_")) << key;
      }
      if (ns == "error") {
        EXPECT_TRUE(key.starts_with("ERROR_")) << key;
      }
    }
  }
  EXPECT_EQ(seen_hyphen_keys, hyphen_keys);
  for (const auto& key : hyphen_keys) EXPECT_TRUE(text_of(kFallbackCode, {"common", key})) << key;
}

// In the other languages both forms must hold the same text, so an edit to one has to be repeated
// in the other. Two missing texts would also compare equal; the presence of the pairs is checked
// by PluralFormsComeInAdjacentPairs.
TEST(LanguageTables, OnlyEnglishDistinguishesPluralForms) {
  for (auto code : kCodes) {
    if (code == kReferenceCode) continue;
    for (auto base : kPluralBases) {
      const std::string one = std::string(base) + "_one";
      const std::string other = std::string(base) + "_other";
      EXPECT_EQ(text_of(code, {"common", one}), text_of(code, {"common", other}))
          << code << ": " << base;
    }
  }
  // One sample pair shows that English really does use different wording for the two forms.
  EXPECT_NE(text_of(kReferenceCode, {"common", "PAGE_NUMBER_one"}),
            text_of(kReferenceCode, {"common", "PAGE_NUMBER_other"}));
}

// Backs up the exception made in KeepsThePlaceholdersTagsAndReferencesOfEnglish. If English gains
// a nested reference in this text, that exception and this test must change together.
TEST(LanguageTables, EnglishNotFoundTextHasNoHelpCentreSentence) {
  const auto english = text_of(kReferenceCode, kEnglishWithoutNestedReference);
  ASSERT_TRUE(english);
  EXPECT_EQ(english->find("$t("), std::string::npos);
  for (auto code : kCodes) {
    if (code == kReferenceCode) continue;
    const auto text = text_of(code, kEnglishWithoutNestedReference);
    ASSERT_TRUE(text) << code;
    EXPECT_NE(text->find(kHelpCentreReference), std::string::npos) << code;
  }
}

// One text that must match exactly, looked up by language code and id.
struct ExactText {
  std::string_view code;
  TextId id;
  std::string_view text;
};

// Texts whose trailing blanks and no-break spaces are part of the product copy; an editor that
// trims lines or normalises spaces breaks them without any visible change.
constexpr std::array<ExactText, 10> kExactTexts = {{
    {"en", {"desktop", "DESKTOP_UPDATING"}, "<0>Updating</0><br/>Do not close the app.  "},
    {"en",
     {"desktop", "DESKTOP_RUN_APP_BACKGROUND_1"},
     "Translate text immediately after copying.  "},
    {"en", {"desktop", "DESKTOP_RETRY"}, "Retry  "},
    {"ko", {"desktop", "DESKTOP_VIEW_UPDATE_HISTORY"}, "업데이트 기록 보기\u00A0"},
    {"ko", {"desktop", "DESKTOP_HOME"}, "언어의 경계를 넘어 당신의 가능성을 확장하세요. "},
    {"en",
     {"desktop", "DESKTOP_BENEFIT_TEXT_SUB"},
     "Translate unlimited text securely with <br/>advanced data protection."},
    {"ko",
     {"desktop", "DESKTOP_ALERT_AUTHORITY_BR"},
     "<0>시스템 설정</0>에서<br/> Tarova Didi 권한을 허용해 주세요."},
    {"ko", {"common", "SERVICE_CENTER"}, "고객센터"},
    {"en", {"common", "COUNT_PER"}, "{{count1, number}} / Total of {{count2, number}}"},
    {"en", {"common", "LANG_DETECTED"}, "{{language}} - detected"},
}};

TEST(LanguageTables, KeepsTextsByteForByte) {
  for (const auto& exact : kExactTexts) {
    EXPECT_EQ(text_of(exact.code, exact.id), std::string(exact.text))
        << exact.code << ": " << exact.id.ns << "." << exact.id.key;
  }
}

TEST(LanguageTables, LineBreakFormOfTheWelcomeTitle) {
  const TextId welcome_title = {"desktop", "DESKTOP_HOME_SUB"};
  // Maps a language code to the exact spelling of the tag its title must use. ja has no entry, so
  // its title is not examined here.
  const std::map<std::string_view, std::string_view> line_break = {
      {"ko", "<br/>"}, {"en", "<br/>"}, {"cn", "<br>"},
      {"tw", "<br>"},  {"vi", "<br>"},  {"id", "<br>"},
  };
  for (const auto& [code, expected] : line_break) {
    const auto text = text_of(code, welcome_title);
    ASSERT_TRUE(text) << code;
    // "<br" is the part both spellings share, so the search finds the tag whichever one is used.
    const auto at = text->find("<br");
    // Must stop the test here, because substr throws when given npos as its start.
    ASSERT_NE(at, std::string::npos) << code;
    // The length of the expected tag decides how much is compared. Where "<br>" is expected, a
    // text with "<br/>" yields "<br/" and fails.
    EXPECT_EQ(text->substr(at, expected.size()), expected) << code;
    EXPECT_EQ(text->find("<br", at + 1), std::string::npos) << code << ": one line break";
  }
}

}  // namespace
