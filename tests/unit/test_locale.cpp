// The user's language code and the language tables of the native menus.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "main/windows/main_window.hpp"
#include "platform/os_info.hpp"
#include "utils/locale.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

struct TempDir {
  fs::path path;
  TempDir() {
    char tmpl[] = "/tmp/localetest-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path); }
};

const fs::path kLangs = fs::path(TAROVA_SOURCE_DIR) / "pages" / "src" / "langs";

// A resource folder laid out as installed: _up_/src/langs holds the pages' own tables.
struct InstalledResources {
  TempDir dir;
  InstalledResources() {
    fs::create_directories(dir.path / "_up_" / "src");
    fs::create_directory_symlink(kLangs, dir.path / "_up_" / "src" / "langs");
  }
};

// A resource folder with one table file of our own.
struct BrokenResources {
  TempDir dir;
  explicit BrokenResources(const std::string& code, const std::string& text) {
    fs::create_directories(dir.path / "_up_" / "src" / "langs");
    std::ofstream(dir.path / "_up_" / "src" / "langs" / (code + ".json")) << text;
  }
};

json read_json(const fs::path& file) {
  std::ifstream in(file);
  return json::parse(in);
}

using Env = std::map<std::string, std::string>;

std::string locale_from(const Env& env) {
  return platform::system_locale_from([&](const char* name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  });
}

}  // namespace

TEST(LocaleToCode, TagsMapToTheSevenCodes) {
  struct Case {
    const char* tag;
    const char* code;
  };
  const std::vector<Case> cases = {
      {"zh-CN", "cn"},        {"zh-CN-x", "cn"}, {"zh-Hans-CN", "cn"},
      {"zh-Hans-", "cn"},     {"zh-TW", "tw"},   {"zh-Hant-HK", "tw"},
      {"zh-Hant-", "tw"},     {"zh-Hans", "en"}, {"zh-Hant", "en"},
      {"zh-HK", "en"},        {"zh-SG", "en"},   {"zh", "en"},
      {"zh-cn", "en"},        {"ko-KR", "ko"},   {"ko", "ko"},
      {"ja", "ja"},           {"ja-JP", "ja"},   {"vi-VN", "vi"},
      {"id-ID", "id"},        {"en-GB", "en"},   {"en-US", "en"},
      {"KO-KR", "en"},        {"pt-BR", "en"},   {"fr-FR", "en"},
      {"de", "en"},           {"", "en"},        {"-KR", "en"},
      {"ko_KR", "en"},        {"cn", "cn"},      {"tw-TW", "tw"},
      {"ko-", "ko"},          {"../../x", "en"}, {"en/../../x", "en"},
      {"ko/../../etc", "en"}, {"..", "en"},      {"/etc/passwd", "en"},
  };
  for (const auto& c : cases) EXPECT_EQ(utils::locale_to_i18n_code(c.tag), c.code) << c.tag;
}

TEST(LocaleFromEnvironment, PosixValuesGiveTagsAndNoneGivesKorean) {
  struct Case {
    Env env;
    const char* tag;
    const char* code;
  };
  const std::vector<Case> cases = {
      {{}, "ko-KR", "ko"},
      {{{"LANG", "ko_KR.UTF-8"}}, "ko-KR", "ko"},
      {{{"LANG", "zh_CN.UTF-8"}}, "zh-CN", "cn"},
      {{{"LANG", "zh_TW.Big5"}}, "zh-TW", "tw"},
      {{{"LANG", "ja_JP.eucJP@mod"}}, "ja-JP", "ja"},
      {{{"LANG", "de_DE@euro"}}, "de-DE", "en"},
      {{{"LANGUAGE", "ja:en"}, {"LANG", "ko_KR.UTF-8"}}, "ja", "ja"},
      {{{"LANGUAGE", ""}, {"LANG", "vi_VN.UTF-8"}}, "vi-VN", "vi"},
      {{{"LC_ALL", "en_GB.UTF-8"}, {"LANG", "ko_KR.UTF-8"}}, "en-GB", "en"},
      {{{"LC_MESSAGES", "ja_JP.UTF-8"}, {"LANG", "ko_KR.UTF-8"}}, "ja-JP", "ja"},
      {{{"LANG", "C"}}, "ko-KR", "ko"},
      {{{"LANG", "POSIX"}}, "ko-KR", "ko"},
      {{{"LANG", "C.UTF-8"}}, "ko-KR", "ko"},
      {{{"LANG", ""}}, "ko-KR", "ko"},
      {{{"LANG", "../../x"}}, "ko-KR", "ko"},
  };
  for (const auto& c : cases) {
    std::string tag = locale_from(c.env);
    EXPECT_EQ(tag, c.tag) << testing::PrintToString(c.env);
    EXPECT_EQ(utils::locale_to_i18n_code(tag), c.code) << tag;
  }
}

// A variable that is not UTF-8 counts as unset: the next one is asked, and with none left the tag
// is Korean's. Whatever comes out must go into JSON.
TEST(LocaleFromEnvironment, AValueThatIsNotUtf8CountsAsUnset) {
  struct Case {
    const char* what;
    Env env;
    const char* tag;
  };
  const std::vector<Case> cases = {
      {"valid UTF-8", {{"LANG", "fr_FR.UTF-8"}}, "fr-FR"},
      {"valid multi-byte", {{"LANGUAGE", "\xc3\xa9t\xc3\xa9"}}, "\xc3\xa9t\xc3\xa9"},
      {"Latin-1 byte in LANG", {{"LANG", "de_\xff.UTF-8"}}, "ko-KR"},
      {"Latin-1 bytes in LANGUAGE", {{"LANGUAGE", "\xe9t\xe9"}, {"LANG", "ja_JP.UTF-8"}}, "ja-JP"},
      {"Latin-1 byte in LC_ALL", {{"LC_ALL", "fr_FR\xe9"}, {"LANG", "vi_VN.UTF-8"}}, "vi-VN"},
      {"lone continuation byte", {{"LC_MESSAGES", "\x80ja_JP"}, {"LANG", "id_ID.UTF-8"}}, "id-ID"},
      {"cut-off sequence", {{"LANG", "ko_KR\xc3"}}, "ko-KR"},
      {"empty", {{"LANGUAGE", ""}, {"LC_ALL", ""}, {"LANG", "en_GB.UTF-8"}}, "en-GB"},
  };
  for (const auto& c : cases) {
    const std::string tag = locale_from(c.env);
    EXPECT_EQ(tag, c.tag) << c.what;
    EXPECT_NO_THROW((void)json(tag).dump()) << c.what;
  }
}

TEST(LanguageTablePath, OnlyListedCodesFormAPathInsideTheLangsFolder) {
  const fs::path resources = "/opt/tarova-didi";
  for (auto code : utils::kLanguageCodes) {
    auto path = utils::i18n_table_path(resources, code);
    ASSERT_TRUE(path) << code;
    EXPECT_EQ(*path, resources / "_up_/src/langs" / (std::string(code) + ".json"));
  }
  for (const char* refused : {"", "../../x", "en/../../x", "..", "/etc/passwd", "EN", "en\n", "fr"})
    EXPECT_FALSE(utils::i18n_table_path(resources, refused)) << refused;
}

TEST(LanguageTableLoad, EachTagLoadsTheInstalledTableOfItsCode) {
  InstalledResources resources;
  struct Case {
    const char* tag;
    const char* code;
  };
  const std::vector<Case> cases = {{"ko-KR", "ko"},      {"en-GB", "en"}, {"ja", "ja"},
                                   {"zh-Hans-CN", "cn"}, {"zh-TW", "tw"}, {"vi-VN", "vi"},
                                   {"id-ID", "id"},      {"fr-FR", "en"}, {"../../x", "en"}};
  for (const auto& c : cases) {
    json table = utils::load_i18n_table_from(resources.dir.path, c.tag);
    EXPECT_EQ(table, read_json(kLangs / (std::string(c.code) + ".json"))) << c.tag;
  }
}

TEST(LanguageTableLoad, TextsAreTakenExactlyAsStored) {
  InstalledResources resources;
  json ko = utils::load_i18n_table_from(resources.dir.path, "ko-KR");
  json en = utils::load_i18n_table_from(resources.dir.path, "en-US");
  EXPECT_EQ(utils::i18n_text(ko, "desktop", "DESKTOP_SETTINGS"), "환경 설정");
  EXPECT_EQ(utils::i18n_text(en, "desktop", "DESKTOP_SETTINGS"), "Settings");
  EXPECT_EQ(utils::i18n_text(en, "common", "LOGOUT"),
            read_json(kLangs / "en.json")["common"]["LOGOUT"].get<std::string>());
}

// Every language has the failed-load view's three texts; the button's label has no trailing gap.
TEST(LanguageTableLoad, EveryLanguageHasTheFailedLoadTexts) {
  for (auto code : utils::kLanguageCodes) {
    const json table = read_json(kLangs / (std::string(code) + ".json"));
    const platform::LoadFailureNotice notice = app::load_failure_notice(table);
    EXPECT_FALSE(notice.title.empty()) << code;
    EXPECT_FALSE(notice.message.empty()) << code;
    ASSERT_FALSE(notice.retry.empty()) << code;
    EXPECT_NE(notice.retry.back(), ' ') << code;
  }
  const json en = read_json(kLangs / "en.json");
  EXPECT_EQ(app::load_failure_notice(en).retry, "Retry");
  EXPECT_EQ(app::load_failure_notice(en).title, "Check your internet connection");
}

using LanguageTableDeathTest = testing::Test;

TEST_F(LanguageTableDeathTest, AMissingOrBrokenFileEndsTheProcess) {
  struct Case {
    const char* what;
    std::optional<std::string> file;  // nothing: no file at all
  };
  const std::vector<Case> cases = {
      {"no file", std::nullopt},
      {"broken JSON", R"({"desktop":{)"},
      {"text after the document", R"({"desktop":{}} x)"},
      {"empty file", ""},
  };
  for (const auto& c : cases) {
    std::optional<BrokenResources> resources;
    TempDir empty;
    fs::path dir = empty.path;
    if (c.file) {
      resources.emplace("ja", *c.file);
      dir = resources->dir.path;
    }
    EXPECT_EXIT(utils::load_i18n_table_from(dir, "ja-JP"), testing::ExitedWithCode(1),
                "broken invariant")
        << c.what;
  }
}

TEST_F(LanguageTableDeathTest, AMissingOrNonStringTextEndsTheProcess) {
  const json table = json::parse(
      R"({"desktop":{"DESKTOP_SETTINGS":"Settings","NUMBER":5,"NULL":null},"common":"flat"})");
  EXPECT_EQ(utils::i18n_text(table, "desktop", "DESKTOP_SETTINGS"), "Settings");
  struct Case {
    const char* ns;
    const char* key;
  };
  const std::vector<Case> cases = {
      {"desktop", "DESKTOP_MISSING"}, {"desktop", "NUMBER"}, {"desktop", "NULL"},
      {"error", "DESKTOP_SETTINGS"},  {"common", "LOGOUT"},  {"Desktop", "DESKTOP_SETTINGS"}};
  for (const auto& c : cases)
    EXPECT_EXIT(utils::i18n_text(table, c.ns, c.key), testing::ExitedWithCode(1),
                "broken invariant")
        << c.ns << "." << c.key;
  EXPECT_EXIT(utils::i18n_text(json::array(), "desktop", "DESKTOP_SETTINGS"),
              testing::ExitedWithCode(1), "broken invariant");
}
