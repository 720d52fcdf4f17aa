#pragma once
// What the files of the pages' resources share: the call every command gets, the reading of its
// optional fields, and the few facts about menu kinds and resources that more than one kind of
// resource asks. Only the resources' own files include it.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "platform/core/resources.hpp"

namespace platform::resources {

using json = nlohmann::json;

// What every command of one call needs: who called, the command's name for error texts, its
// arguments.
struct PageResources::Call {
  const Owner& owner;
  std::string_view command;
  const json& args;

  Refusal invalid(const std::string& what) const {
    return {"invalid args for command " + std::string(command) + ": " + what};
  }
};

// A field that may be absent or null; anything else of the wrong type is a fault.
const json* field(const json& object, const char* key);

// Reads optional fields of one object; the first fault is kept.
class Fields {
 public:
  explicit Fields(const json& object) : object_(object) {}
  std::optional<std::string> text(const char* key);
  std::optional<bool> flag(const char* key);
  std::optional<std::uint64_t> number(const char* key);
  // A field that must be there.
  template <class T>
  T required(std::optional<T> value, const char* key) {
    if (!value && !fault_) fault_ = std::string("`") + key + "` is missing";
    return value.value_or(T{});
  }
  const std::optional<std::string>& fault() const { return fault_; }

 private:
  std::nullopt_t fail(std::string what);
  const json& object_;
  std::optional<std::string> fault_;
};

inline bool has_entries(MenuKind kind) {
  return kind == MenuKind::Menu || kind == MenuKind::Submenu;
}

template <class T>
bool refused(const std::variant<T, Refusal>& value) {
  return std::holds_alternative<Refusal>(value);
}

template <class T>
std::variant<T*, Refusal> PageResources::resource(const Call& call, const json& rid_value) {
  if (!rid_value.is_number_unsigned()) return call.invalid("`rid` must be a resource id");
  const Rid rid = rid_value.get<Rid>();
  Entry* entry = find(call.owner, rid);
  if (!entry) return call.invalid("resource " + std::to_string(rid) + " not found");
  if constexpr (std::is_same_v<T, Image>) {
    if (auto* image = std::get_if<Image>(&entry->value)) return image;
    return call.invalid("resource " + std::to_string(rid) + " is not an image");
  } else {
    if (auto* tray = std::get_if<std::unique_ptr<TrayRecord>>(&entry->value)) return tray->get();
    return call.invalid("resource " + std::to_string(rid) + " is not a tray");
  }
}

}  // namespace platform::resources
