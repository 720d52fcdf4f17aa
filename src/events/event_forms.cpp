#include "events/event_forms.hpp"

#include <array>
#include <limits>
#include <nlohmann/json.hpp>

#include "platform/bounded_json.hpp"

namespace events {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

std::string dump_compact(const ordered_json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// One JSON value, with only space, tab, line feed and carriage return around it, no key repeated
// in any object, and nested no deeper than page input may be. The JSON reader itself would skip a
// byte-order mark; that cannot be part of a JSON text, so it is refused like any other stray byte.
std::optional<json> parse_received(std::string_view text) {
  if (text.starts_with(kUtf8Bom)) return std::nullopt;
  json value = platform::parse_page_json(text);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

// The key of a record field, and the second key that some fields are also read under.
struct FieldKeys {
  std::string_view key;
  std::string_view alias;
};

// One of the field's keys must occur, once; both of them count as the field given twice.
const json* find_field(const json& object, const FieldKeys& keys) {
  const auto by_key = object.find(keys.key);
  const auto by_alias = keys.alias.empty() ? object.end() : object.find(keys.alias);
  if ((by_key == object.end()) == (by_alias == object.end())) return nullptr;
  return by_key != object.end() ? &*by_key : &*by_alias;
}

// Gathers a record's field values in declared order, from an object by key or from an array
// of exactly the record's length by position.
template <std::size_t N>
std::optional<std::array<const json*, N>> record_fields(const json& value,
                                                        const std::array<FieldKeys, N>& names) {
  std::array<const json*, N> fields{};
  if (value.is_object()) {
    for (std::size_t i = 0; i < N; ++i) {
      fields[i] = find_field(value, names[i]);
      if (fields[i] == nullptr) return std::nullopt;
    }
    return fields;
  }
  if (value.is_array() && value.size() == N) {
    for (std::size_t i = 0; i < N; ++i) fields[i] = &value[i];
    return fields;
  }
  return std::nullopt;
}

// Narrowing that keeps out-of-range values defined: they become infinities of their sign.
float narrow_to_float(double value) {
  constexpr double kMax = std::numeric_limits<float>::max();
  if (value > kMax) return std::numeric_limits<float>::infinity();
  if (value < -kMax) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

}  // namespace

std::string write_payload(const LoginEvent& event) {
  ordered_json out;
  out["isLogin"] = event.is_login;
  return dump_compact(out);
}

std::string write_payload(const AccountMenuSelectEvent& event) {
  ordered_json out;
  out["type"] = event.type;
  return dump_compact(out);
}

std::string write_payload(const WebsiteLanguageDataEvent& event) {
  ordered_json out;
  out["items"] = event.items;
  out["selected"] = event.selected;
  return dump_compact(out);
}

std::string write_payload(const AccountDataEvent& event) {
  ordered_json out;
  out["web"] = event.web;
  out["name"] = event.name;
  out["email"] = event.email;
  out["theme"] = event.theme;
  out["isNew"] = event.is_new;
  return dump_compact(out);
}

std::string write_payload(const ErrorDataEvent& event) {
  ordered_json out;
  out["title"] = event.title;
  out["button_label"] = event.button_label;
  out["body"] = event.body;
  return dump_compact(out);
}

std::string write_payload(const LogClickEvent& event) {
  ordered_json out;
  out["ksc"] = event.ksc;
  out["area"] = event.area;
  return dump_compact(out);
}

std::string write_text_payload(std::string_view text) {
  return dump_compact(ordered_json(std::string(text)));
}

std::string write_none_payload() {
  return "null";
}

std::string write_url_list_payload(std::span<const std::string> urls) {
  ordered_json out = ordered_json::array();
  for (const std::string& url : urls) out.push_back(url);
  return dump_compact(out);
}

std::optional<LoginEvent> read_login_event(std::string_view payload) {
  const auto value = parse_received(payload);
  if (!value) return std::nullopt;
  const auto fields = record_fields<1>(*value, {{{"isLogin", "is_login"}}});
  if (!fields || !(*fields)[0]->is_boolean()) return std::nullopt;
  return LoginEvent{(*fields)[0]->get<bool>()};
}

std::optional<ScrollEvent> read_scroll_event(std::string_view payload) {
  const auto value = parse_received(payload);
  if (!value) return std::nullopt;
  const auto fields = record_fields<2>(*value, {{{"scroll_x", {}}, {"scroll_y", {}}}});
  if (!fields || !(*fields)[0]->is_number() || !(*fields)[1]->is_number()) return std::nullopt;
  return ScrollEvent{narrow_to_float((*fields)[0]->get<double>()),
                     narrow_to_float((*fields)[1]->get<double>())};
}

std::optional<NavigationChangeEvent> read_navigation_change_event(std::string_view payload) {
  const auto value = parse_received(payload);
  if (!value) return std::nullopt;
  const auto fields = record_fields<1>(*value, {{{"url", {}}}});
  if (!fields || !(*fields)[0]->is_string()) return std::nullopt;
  return NavigationChangeEvent{(*fields)[0]->get<std::string>()};
}

std::optional<std::vector<std::string>> read_url_list(std::string_view payload) {
  const auto value = parse_received(payload);
  if (!value || !value->is_array()) return std::nullopt;
  std::vector<std::string> urls;
  urls.reserve(value->size());
  for (const json& element : *value) {
    if (!element.is_string()) return std::nullopt;
    urls.push_back(element.get<std::string>());
  }
  return urls;
}

}  // namespace events
