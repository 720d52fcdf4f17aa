#pragma once
// JSON from pages, bounded before it is parsed: a size cap and a nesting cap checked by a flat
// scan, so no parser, writer or destructor ever recurses deeper than kMaxJsonDepth on page input.
// An object that gives one key twice is malformed: a reader that kept the first or the last value
// would act on something other than what another reader of the same text sees.
#include <cstddef>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

namespace platform {

inline constexpr int kMaxJsonDepth = 64;

enum class JsonLimit { TooLarge, TooDeep, Malformed, DuplicateKey };

// The deepest nesting of arrays and objects in `text` (strings skipped), read without recursion.
// Stops counting once `stop_above` is passed.
int json_nesting_depth(std::string_view text, int stop_above = kMaxJsonDepth);

// One JSON value of at most `max_size` bytes nested at most kMaxJsonDepth deep, or why not.
std::variant<nlohmann::json, JsonLimit> parse_bounded_json(std::string_view text,
                                                           std::size_t max_size);

// What every decoder of a page's text reads: the value of parse_bounded_json, or a discarded
// value (nlohmann::json::value_t::discarded) for any text it refuses.
// Without `max_size`, for text a call's body already bounded (its arguments).
nlohmann::json parse_page_json(std::string_view text,
                               std::size_t max_size = std::numeric_limits<std::size_t>::max());

// The value as nlohmann::json::dump(-1) writes it, with invalid UTF-8 replaced, and long strings
// with nothing to escape copied once rather than a byte at a time.
std::string compact_json(const nlohmann::json& value);

// Whether `text` is such a value (a repeated key aside); checks without building it.
bool is_bounded_json(std::string_view text, std::size_t max_size);

}  // namespace platform
