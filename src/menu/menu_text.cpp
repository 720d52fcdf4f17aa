/*
 * Walks the table in two lookups, checking the type at each level before going on, so a missing or
 * mistyped step gives nullopt rather than an exception.
 */
#include "menu/menu_text.hpp"

namespace menu {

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
