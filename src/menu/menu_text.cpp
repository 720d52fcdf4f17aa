#include "menu/menu_text.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/os_info.hpp"
#include "platform/text.hpp"

namespace menu {

namespace {

constexpr std::array<std::string_view, 7> kCodes = {"ko", "en", "ja", "cn", "tw", "vi", "id"};

[[noreturn]] void broken_installation(const std::string& what) {
  std::fprintf(stderr, "broken installation: %s\n", what.c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

}  // namespace

std::string menu_language_code(std::string_view tag) {
  using platform::starts_with;
  if (starts_with(tag, "zh-Hans-") || starts_with(tag, "zh-CN")) return "cn";
  if (starts_with(tag, "zh-Hant-") || starts_with(tag, "zh-TW")) return "tw";
  std::string_view language = tag.substr(0, tag.find('-'));
  for (auto code : kCodes)
    if (code == language) return std::string(code);
  return "en";
}

nlohmann::json load_menu_table(platform::App&) {
  // The code is one of the seven listed ones, so nothing else becomes part of the path.
  const std::string path = platform::resource_dir() + "/_up_/src/langs/" +
                           menu_language_code(platform::system_locale()) + ".json";
  std::ifstream in(path, std::ios::binary);
  if (!in) broken_installation("cannot open " + path);
  auto table = nlohmann::json::parse(in, nullptr, false);
  if (table.is_discarded()) broken_installation("cannot parse " + path);
  return table;
}

std::optional<std::string> menu_text(const nlohmann::json& table, std::string_view ns,
                                     std::string_view key) {
  if (!table.is_object()) return std::nullopt;
  auto space = table.find(ns);
  if (space == table.end() || !space->is_object()) return std::nullopt;
  auto text = space->find(key);
  if (text == space->end() || !text->is_string()) return std::nullopt;
  return text->get<std::string>();
}

}  // namespace menu
