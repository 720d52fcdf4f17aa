/*
 * Maps a locale tag to one of the listed language codes, loads that code's JSON table from the
 * resource folder and looks up single texts in it. The tag goes through locale_to_i18n_code first,
 * whose result is a listed code whatever the input, so i18n_table_path has a path for it. Nothing
 * is cached here: the caller keeps the loaded table and passes it to i18n_text for each text.
 * Failed checks on the file, its JSON or a text end in broken_invariant, which does not return, so
 * the code after each check relies on it.
 */
#include "utils/locale.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "platform/os_info.hpp"
#include "platform/regular_file.hpp"
#include "platform/text.hpp"
#include "utils/invariant.hpp"

namespace utils {

namespace {

using json = nlohmann::json;
using platform::starts_with;

// A table is some tens of kilobytes; more is not one of ours.
constexpr std::size_t kMaxTableFileBytes = 4u << 20;

std::string read_table_file(const std::filesystem::path& file) {
  platform::FileRead read = platform::read_regular_file(file, kMaxTableFileBytes);
  if (!read.text)
    broken_invariant("language file " + file.string() + " cannot be read: " + read.why);
  return std::move(*read.text);
}

}  // namespace

bool is_language_code(std::string_view code) {
  return std::find(kLanguageCodes.begin(), kLanguageCodes.end(), code) != kLanguageCodes.end();
}

std::string locale_to_i18n_code(std::string_view tag) {
  // The script subtags count only with a region or variant after them ("zh-Hans" alone is "en").
  if (starts_with(tag, "zh-Hans-") || starts_with(tag, "zh-CN")) return "cn";
  if (starts_with(tag, "zh-Hant-") || starts_with(tag, "zh-TW")) return "tw";
  // Without a hyphen, find gives npos and substr keeps the whole tag. "ko-KR" is cut to "ko",
  // which is listed; "zh-HK" matches neither prefix above and is cut to "zh", which is not, so it
  // gives "en", as an empty tag does.
  std::string_view language = tag.substr(0, tag.find('-'));
  return is_language_code(language) ? std::string(language) : "en";
}

std::string app_i18n_code() {
  return locale_to_i18n_code(platform::system_locale());
}

std::string page_language_code(std::string_view code) {
  if (code == "cn") return "zh-CN";
  if (code == "tw") return "zh-TW";
  return std::string(code);
}

std::optional<std::filesystem::path> i18n_table_path(const std::filesystem::path& resource_dir,
                                                     std::string_view code) {
  if (!is_language_code(code)) return std::nullopt;
  return resource_dir / "_up_" / "src" / "langs" / (std::string(code) + ".json");
}

json load_i18n_table_from(const std::filesystem::path& resource_dir, std::string_view tag) {
  const std::string code = locale_to_i18n_code(tag);
  std::optional<std::filesystem::path> file = i18n_table_path(resource_dir, code);
  if (!file) broken_invariant("no language table for the code " + code);
  // The false turns parse exceptions off: bad JSON comes back as a discarded value, which the next
  // line must test before the table is used.
  json table = json::parse(read_table_file(*file), nullptr, false);
  if (table.is_discarded()) broken_invariant("language file " + file->string() + " is not JSON");
  return table;
}

json load_i18n_table(platform::App&) {
  return load_i18n_table_from(platform::resource_dir(), platform::system_locale());
}

std::string i18n_text(const json& table, std::string_view ns, std::string_view key) {
  const std::string name = std::string(ns) + "." + std::string(key);
  if (!table.is_object())
    broken_invariant("language table is not an object (looking up " + name + ")");
  auto space = table.find(std::string(ns));
  if (space == table.end() || !space->is_object())
    broken_invariant("language table has no namespace " + std::string(ns));
  auto text = space->find(std::string(key));
  if (text == space->end() || !text->is_string())
    broken_invariant("language table has no text " + name);
  return text->get<std::string>();
}

}  // namespace utils
