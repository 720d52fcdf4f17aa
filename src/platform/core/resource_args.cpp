// Reading the optional fields of a page's arguments.
#include "platform/core/resource_parts.hpp"

namespace platform::resources {

// A missing key and an explicit null look the same to callers. The pointer leads into `object`, so
// it is good only as long as that object is.
const json* field(const json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

// An absent field and a bad one both give nullopt; only fault() tells them apart afterwards.
std::optional<std::string> Fields::text(const char* key) {
  const json* value = field(object_, key);
  if (!value) return std::nullopt;
  if (!value->is_string()) return fail(std::string("`") + key + "` must be a text");
  const auto& text = value->get_ref<const std::string&>();
  if (text.size() > kMaxTextBytes)
    return fail(std::string("`") + key + "` is longer than " + std::to_string(kMaxTextBytes) +
                " bytes");
  return text;
}

std::optional<bool> Fields::flag(const char* key) {
  const json* value = field(object_, key);
  if (!value) return std::nullopt;
  if (!value->is_boolean()) return fail(std::string("`") + key + "` must be true or false");
  return value->get<bool>();
}

std::optional<std::uint64_t> Fields::number(const char* key) {
  const json* value = field(object_, key);
  if (!value) return std::nullopt;
  // A negative number or one with a fraction is not stored as unsigned, so -1 and 1.5 are refused
  // here.
  if (!value->is_number_unsigned())
    return fail(std::string("`") + key + "` must be a whole number");
  return value->get<std::uint64_t>();
}

std::nullopt_t Fields::fail(std::string what) {
  // The first fault is kept, so callers can read several fields and check once.
  if (!fault_) fault_ = std::move(what);
  return std::nullopt;
}

}  // namespace platform::resources
