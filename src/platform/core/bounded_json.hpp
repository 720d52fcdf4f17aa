#pragma once
// JSON from pages, bounded before it is parsed: a size cap and a nesting cap checked by a flat
// scan, so no parser, writer or destructor ever recurses deeper than kMaxJsonDepth on page input.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>
#include <variant>

namespace platform {

inline constexpr int kMaxJsonDepth = 64;

enum class JsonLimit { TooLarge, TooDeep, Malformed };

// The deepest nesting of arrays and objects in `text` (strings skipped), read without recursion.
// Stops counting once `stop_above` is passed.
int json_nesting_depth(std::string_view text, int stop_above = kMaxJsonDepth);

// One JSON value of at most `max_size` bytes nested at most kMaxJsonDepth deep, or why not.
std::variant<nlohmann::json, JsonLimit> parse_bounded_json(std::string_view text,
                                                           std::size_t max_size);

// Whether `text` is such a value; checks without building it.
bool is_bounded_json(std::string_view text, std::size_t max_size);

}  // namespace platform
