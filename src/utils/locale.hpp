#pragma once
// The user's language for the native menus, and the language tables they take their texts from.
// The tables are the pages' own, installed beside the program as resources.
#include <array>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app.hpp"

namespace utils {

// The codes that have a language table.
inline constexpr std::array<std::string_view, 7> kLanguageCodes = {"ko", "en", "ja", "cn",
                                                                   "tw", "vi", "id"};

bool is_language_code(std::string_view code);

// The language code of a locale tag ("zh-Hans-CN" -> "cn", "ko-KR" -> "ko"); "en" for a language
// without a table. Byte-wise and case-sensitive. Never fails.
std::string locale_to_i18n_code(std::string_view tag);

// The code of the user's locale: the code whose table the native menus show.
std::string app_i18n_code();

// The same code as the pages name their languages: the two Chinese tables by their locale tags
// ("cn" -> "zh-CN", "tw" -> "zh-TW"), every other code as it is.
std::string page_language_code(std::string_view code);

// `resource_dir`/_up_/src/langs/<code>.json ("../src/langs/" with its parent step stored as
// "_up_"). Nothing for a code that is not listed: no other text ever becomes part of the path.
std::optional<std::filesystem::path> i18n_table_path(const std::filesystem::path& resource_dir,
                                                     std::string_view code);

// The whole table of the user's language, read afresh on every call. The tables are part of the
// installation: a file that cannot be opened or parsed is a broken invariant.
nlohmann::json load_i18n_table(platform::App& app);
// The same for the locale `tag` with the resources in `resource_dir`.
nlohmann::json load_i18n_table_from(const std::filesystem::path& resource_dir,
                                    std::string_view tag);

// The text of `key` in the namespace `ns` ("desktop", "common", "error"), exactly as stored. A
// missing namespace or key, or a value that is not a string, is a broken invariant.
std::string i18n_text(const nlohmann::json& table, std::string_view ns, std::string_view key);

}  // namespace utils
