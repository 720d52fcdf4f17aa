#include "platform/core/bounded_json.hpp"

#include <string>
#include <unordered_set>
#include <vector>

namespace platform {

int json_nesting_depth(std::string_view text, int stop_above) {
  int depth = 0;
  int deepest = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > deepest) deepest = depth;
        if (deepest > stop_above) return deepest;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return deepest;
}

std::variant<nlohmann::json, JsonLimit> parse_bounded_json(std::string_view text,
                                                           std::size_t max_size) {
  if (text.size() > max_size) return JsonLimit::TooLarge;
  if (json_nesting_depth(text) > kMaxJsonDepth) return JsonLimit::TooDeep;
  // The keys seen so far in each object still open; the nesting cap bounds the stack. A NUL byte
  // would end the text for the reader, which would then ignore what follows it.
  if (text.find('\0') != std::string_view::npos) return JsonLimit::Malformed;
  std::vector<std::unordered_set<std::string>> open_objects;
  bool repeated = false;
  const nlohmann::json::parser_callback_t watch_keys = [&](int, nlohmann::json::parse_event_t event,
                                                           nlohmann::json& parsed) {
    using Event = nlohmann::json::parse_event_t;
    if (event == Event::object_start) {
      open_objects.emplace_back();
    } else if (event == Event::object_end) {
      if (!open_objects.empty()) open_objects.pop_back();
    } else if (event == Event::key && !open_objects.empty() &&
               !open_objects.back().insert(parsed.get<std::string>()).second) {
      repeated = true;
    }
    return true;
  };
  nlohmann::json value =
      nlohmann::json::parse(text.begin(), text.end(), watch_keys, /*allow_exceptions=*/false);
  if (value.is_discarded()) return JsonLimit::Malformed;
  if (repeated) return JsonLimit::DuplicateKey;
  return value;
}

nlohmann::json parse_page_json(std::string_view text, std::size_t max_size) {
  auto parsed = parse_bounded_json(text, max_size);
  if (auto* value = std::get_if<nlohmann::json>(&parsed)) return std::move(*value);
  return nlohmann::json(nlohmann::json::value_t::discarded);
}

namespace {

// A string of printable ASCII with nothing to escape, in quotes: JSON by a look at each byte. A
// picture's data URL is one, of a few megabytes, where the parser would take far longer.
bool plain_json_string(std::string_view text) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
  for (const char c : text.substr(1, text.size() - 2))
    if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') return false;
  return true;
}

}  // namespace

bool is_bounded_json(std::string_view text, std::size_t max_size) {
  if (text.size() > max_size) return false;
  if (plain_json_string(text)) return true;
  return json_nesting_depth(text) <= kMaxJsonDepth && nlohmann::json::accept(text);
}

}  // namespace platform
