#include "platform/bounded_json.hpp"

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

namespace {

using nlohmann::json;

// The parser reads a string a byte at a time and keeps a second copy of it for its error messages:
// a picture's or a file's Base64, of many megabytes, took it about a second. Long value strings of
// printable ASCII with nothing escaped are cut from the text before it is parsed and put back as
// they are: such a literal means its own bytes, and cutting it to "" leaves a text the parser takes
// or refuses exactly as it would the whole one.
constexpr std::size_t kCutStringsAbove = 4096;

struct CutString {
  std::size_t ordinal;  // among the text's value strings, in order
  std::size_t begin;    // of its first byte after the opening quote
  std::size_t size;
};

struct ThinText {
  std::string text;  // empty when nothing was cut: the original is read as it is
  std::vector<CutString> cut;
};

bool plain_string_byte(char c) {
  return c >= 0x20 && c <= 0x7e && c != '"' && c != '\\';
}

bool json_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

ThinText cut_long_strings(std::string_view text) {
  ThinText thin;
  std::size_t ordinal = 0;
  std::size_t kept_up_to = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '"') continue;
    const std::size_t begin = i + 1;
    bool plain = true;
    std::size_t end = begin;
    for (; end < text.size() && text[end] != '"'; ++end) {
      if (text[end] == '\\') {
        plain = false;
        ++end;  // the escaped byte, a quote among them
      } else if (!plain_string_byte(text[end])) {
        plain = false;
      }
    }
    if (end >= text.size()) break;  // unterminated: the parser says so
    i = end;
    std::size_t next = end + 1;
    while (next < text.size() && json_space(text[next])) ++next;
    if (next < text.size() && text[next] == ':') continue;  // a key
    const std::size_t size = end - begin;
    if (plain && size > kCutStringsAbove) {
      thin.text.append(text.substr(kept_up_to, begin - kept_up_to));
      kept_up_to = end;
      thin.cut.push_back({ordinal, begin, size});
    }
    ++ordinal;
  }
  if (!thin.cut.empty()) thin.text.append(text.substr(kept_up_to));
  return thin;
}

// Builds the value as the parser reads it, moving each string into place rather than copying it,
// puts the cut strings back, and watches for a key that an object gives twice. The keys seen so far
// are kept per object still open; the nesting cap bounds how many.
class BoundedBuilder {
 public:
  BoundedBuilder(json& root, std::string_view original, const std::vector<CutString>& cut)
      : root_(root), original_(original), cut_(cut) {}

  bool repeated_key() const { return repeated_; }

  bool null() { return put(nullptr); }
  bool boolean(bool value) { return put(value); }
  bool number_integer(json::number_integer_t value) { return put(value); }
  bool number_unsigned(json::number_unsigned_t value) { return put(value); }
  bool number_float(json::number_float_t value, const json::string_t&) { return put(value); }
  bool string(json::string_t& value) {
    if (next_cut_ < cut_.size() && cut_[next_cut_].ordinal == ordinal_) {
      const CutString& cut = cut_[next_cut_++];
      value.assign(original_.substr(cut.begin, cut.size));
    }
    ++ordinal_;
    return put(std::move(value));
  }
  bool binary(json::binary_t&) { return false; }  // JSON text has none
  bool start_object(std::size_t) { return open(json::value_t::object); }
  bool key(json::string_t& key) {
    if (!open_objects_.back().insert(key).second) repeated_ = true;
    member_ = &open_.back()->get_ref<json::object_t&>()[key];
    return true;
  }
  bool end_object() {
    open_objects_.pop_back();
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t) { return open(json::value_t::array); }
  bool end_array() {
    open_.pop_back();
    return true;
  }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception&) {
    return false;
  }

 private:
  template <class Value>
  bool put(Value&& value) {
    add(std::forward<Value>(value));
    return true;
  }

  // The place of the next value: the root, the end of the open array, or the member just keyed.
  template <class Value>
  json* add(Value&& value) {
    if (open_.empty()) {
      root_ = json(std::forward<Value>(value));
      return &root_;
    }
    json* container = open_.back();
    if (container->is_array()) {
      auto& array = container->get_ref<json::array_t&>();
      array.emplace_back(std::forward<Value>(value));
      return &array.back();
    }
    *member_ = json(std::forward<Value>(value));
    return member_;
  }

  bool open(json::value_t type) {
    json* container = add(type);
    open_.push_back(container);
    if (type == json::value_t::object) open_objects_.emplace_back();
    return true;
  }

  json& root_;
  std::string_view original_;
  const std::vector<CutString>& cut_;
  std::size_t next_cut_ = 0;
  std::size_t ordinal_ = 0;
  std::vector<json*> open_;
  json* member_ = nullptr;
  std::vector<std::unordered_set<std::string>> open_objects_;
  bool repeated_ = false;
};

// About what the text of `value` takes, so that its writer grows the text once: doubling a
// string of many megabytes copies it again into memory that is new to the process.
std::size_t compact_size_hint(const json& value, int depth) {
  if (depth > kMaxJsonDepth) return 0;
  switch (value.type()) {
    case json::value_t::string:
      return value.get_ref<const json::string_t&>().size() + 2;
    case json::value_t::array: {
      std::size_t size = 2;
      for (const json& element : value) size += compact_size_hint(element, depth + 1) + 1;
      return size;
    }
    case json::value_t::object: {
      std::size_t size = 2;
      for (const auto& [key, member] : value.get_ref<const json::object_t&>())
        size += key.size() + 4 + compact_size_hint(member, depth + 1);
      return size;
    }
    default:
      return 24;
  }
}

void append_compact(std::string& out, const json& value, int depth);

// Without a branch per byte, so that the compiler can test many bytes at once.
bool plain_string_text(std::string_view text) {
  unsigned bad = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    bad |= static_cast<unsigned>(byte < 0x20) | static_cast<unsigned>(byte > 0x7e) |
           static_cast<unsigned>(byte == '"') | static_cast<unsigned>(byte == '\\');
  }
  return bad == 0;
}

void append_string(std::string& out, const json::string_t& text) {
  if (plain_string_text(text)) {
    out += '"';
    out += text;
    out += '"';
    return;
  }
  out += json(text).dump(-1, ' ', false, json::error_handler_t::replace);
}

void append_compact(std::string& out, const json& value, int depth) {
  if (depth > kMaxJsonDepth) {
    out += value.dump(-1, ' ', false, json::error_handler_t::replace);
    return;
  }
  switch (value.type()) {
    case json::value_t::string:
      return append_string(out, value.get_ref<const json::string_t&>());
    case json::value_t::array: {
      out += '[';
      bool first = true;
      for (const json& element : value) {
        if (!first) out += ',';
        first = false;
        append_compact(out, element, depth + 1);
      }
      out += ']';
      return;
    }
    case json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.get_ref<const json::object_t&>()) {
        if (!first) out += ',';
        first = false;
        append_string(out, key);
        out += ':';
        append_compact(out, member, depth + 1);
      }
      out += '}';
      return;
    }
    default:
      out += value.dump(-1, ' ', false, json::error_handler_t::replace);
      return;
  }
}

}  // namespace

std::variant<nlohmann::json, JsonLimit> parse_bounded_json(std::string_view text,
                                                           std::size_t max_size) {
  if (text.size() > max_size) return JsonLimit::TooLarge;
  if (json_nesting_depth(text) > kMaxJsonDepth) return JsonLimit::TooDeep;
  // A NUL byte would end the text for the reader, which would then ignore what follows it.
  if (text.find('\0') != std::string_view::npos) return JsonLimit::Malformed;
  const ThinText thin = cut_long_strings(text);
  const std::string_view parsed_text = thin.cut.empty() ? text : std::string_view(thin.text);
  json value;
  BoundedBuilder builder(value, text, thin.cut);
  if (!json::sax_parse(parsed_text.begin(), parsed_text.end(), &builder))
    return JsonLimit::Malformed;
  if (builder.repeated_key()) return JsonLimit::DuplicateKey;
  return value;
}

std::string compact_json(const nlohmann::json& value) {
  std::string out;
  out.reserve(compact_size_hint(value, 0));
  append_compact(out, value, 0);
  return out;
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
  return text.size() >= 2 && text.front() == '"' && text.back() == '"' &&
         plain_string_text(text.substr(1, text.size() - 2));
}

}  // namespace

bool is_bounded_json(std::string_view text, std::size_t max_size) {
  if (text.size() > max_size) return false;
  if (plain_json_string(text)) return true;
  return json_nesting_depth(text) <= kMaxJsonDepth && nlohmann::json::accept(text);
}

}  // namespace platform
