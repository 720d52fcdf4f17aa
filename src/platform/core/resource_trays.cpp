// Page trays: their look, set all at once or key by key, and their clicks sent to the page.
#include <string>
#include <utility>

#include "platform/channel.hpp"
#include "platform/core/resource_parts.hpp"

namespace platform::resources {

namespace {

// Carries out the tray commands of a page and sends clicks on its trays back to it. A call enters
// through tray_call, which finds or makes a TrayRecord, lets tray_setter check the arguments and
// write them into it, and then calls refresh, which passes a changed look on to the view. A new
// record joins the shared table only after its settings were accepted, and its view is made last.
// Clicks take the opposite way: tray_event looks the record up by rid and sends to its handler
// channel.
const char* button_name(MouseButton button) {
  switch (button) {
    case MouseButton::Left:
      return "Left";
    case MouseButton::Middle:
      return "Middle";
    case MouseButton::Right:
      return "Right";
  }
  return "";
}

}  // namespace

// Owners compare by window label and origin, so pages of one origin in one window share their tray
// ids, while the same id in another window is a different tray.
std::optional<Rid> PageResources::tray_by_id(const Owner& owner, const std::string& id) {
  for (auto& [rid, entry] : entries_) {
    auto* tray = std::get_if<std::unique_ptr<TrayRecord>>(&entry.value);
    if (tray && entry.owner == owner && (*tray)->id == id) return rid;
  }
  return std::nullopt;
}

Answer PageResources::tray_call(const Call& call) {
  const auto& command = call.command;
  Fields fields(call.args);
  if (command == "set_temp_dir_path") return json(nullptr);  // icons are never written to files
  if (command == "get_by_id" || command == "remove_by_id") {
    auto id = fields.required(fields.text("id"), "id");
    // A missing `id` came back as an empty string, so the fault has to be looked at before `id` is
    // used.
    if (fields.fault()) return call.invalid(*fields.fault());
    const auto rid = tray_by_id(call.owner, id);
    if (!rid) return json(nullptr);
    if (command == "get_by_id") return json(*rid);
    // Erasing the entry destroys the record and the view it owns, which takes the tray off the
    // screen.
    entries_.erase(*rid);
    return json(nullptr);
  }
  if (command == "new") {
    static const json no_options = json::object();
    const json* options = field(call.args, "options");
    if (!options) options = &no_options;
    if (!options->is_object()) return call.invalid("`options` must be an object");
    auto record = std::make_unique<TrayRecord>();
    if (const json* channel = field(call.args, "handler")) {
      record->handler = channel_id_of(*channel);
      if (!record->handler) return call.invalid("`handler` must be a channel");
    }
    // The command stays "new", which makes tray_setter read every key, but now from the options
    // instead of the outer arguments. Call holds references, so `options` must outlive it.
    const Call settings{call.owner, call.command, *options};
    Answer set = tray_setter(settings, *record);
    if (refused(set)) return set;
    auto id = Fields(*options).text("id");
    if (id && tray_by_id(call.owner, *id)) return call.invalid("a tray with id " + *id + " exists");
    auto rid = add(call.owner, std::move(record));
    if (auto* refusal = std::get_if<Refusal>(&rid)) return *refusal;
    auto& tray = *std::get<std::unique_ptr<TrayRecord>>(entries_.at(std::get<Rid>(rid)).value);
    // The default id needs the rid, which exists only after add: a tray made without an id that
    // gets rid 7 has the id "7".
    tray.id = id.value_or(std::to_string(std::get<Rid>(rid)));
    tray.view = host_.create_tray(std::get<Rid>(rid), call.owner.label);
    // The record has no `shown` look yet, so this gives the new view its first one.
    refresh();
    return json::array({std::get<Rid>(rid), tray.id});
  }
  const json* rid = field(call.args, "rid");
  // A missing `rid` is passed on as null, which resource() refuses like any other value that is
  // not an unsigned number.
  auto tray = resource<TrayRecord>(call, rid ? *rid : json());
  if (auto* refusal = std::get_if<Refusal>(&tray)) return *refusal;
  if (command == "set_icon_as_template") return json(nullptr);  // another desktop's icon style
  Answer answer = tray_setter(call, *std::get<TrayRecord*>(tray));
  if (!refused(answer)) refresh();
  return answer;
}

// The setters, and "new" with its options: each key that is given is set.
Answer PageResources::tray_setter(const Call& call, TrayRecord& tray) {
  const auto& command = call.command;
  const bool all = command == "new";
  // With "new" every setter is wanted, so the check below refuses only unknown commands.
  auto wants = [&](std::string_view setter) { return all || command == setter; };
  if (!wants("set_tooltip") && !wants("set_title") && !wants("set_visible") &&
      !wants("set_show_menu_on_left_click") && !wants("set_icon") && !wants("set_menu"))
    return Refusal{"command plugin:tray|" + std::string(command) + " not found"};
  // Everything is read and checked first: a refused call changes nothing.
  Fields fields(call.args);
  const char* on_left_key = all ? "menuOnLeftClick" : "onLeft";
  auto tooltip = wants("set_tooltip") ? fields.text("tooltip") : std::nullopt;
  auto title = wants("set_title") ? fields.text("title") : std::nullopt;
  auto visible = wants("set_visible") ? fields.flag("visible") : std::nullopt;
  auto on_left = wants("set_show_menu_on_left_click") ? fields.flag(on_left_key) : std::nullopt;
  // These two setters need their value. With "new" it may be left out, and the default of true
  // applies further down.
  if (command == "set_visible") fields.required(visible, "visible");
  if (command == "set_show_menu_on_left_click") fields.required(on_left, on_left_key);
  if (fields.fault()) return call.invalid(*fields.fault());
  std::optional<Image> image;
  if (wants("set_icon")) {
    // Reading a key through a const json requires that the key exists, hence the test first; a
    // missing icon is treated as null.
    auto given = icon(call, call.args.contains("icon") ? call.args["icon"] : json());
    if (auto* refusal = std::get_if<Refusal>(&given)) return *refusal;
    image = std::move(std::get<std::optional<Image>>(given));
  }
  std::shared_ptr<MenuNode> menu;
  if (const json* value = wants("set_menu") ? field(call.args, "menu") : nullptr) {
    auto node = menu_node(call, *value);
    if (auto* refusal = std::get_if<Refusal>(&node)) return *refusal;
    if (!has_entries(std::get<0>(node)->kind))
      return call.invalid("a tray's menu must be a Menu or a Submenu");
    // The record shares ownership of the node, so the menu stays usable after the page closes the
    // menu's own rid.
    menu = std::get<0>(node);
  }
  // Nothing can refuse from here on. A wanted key without a value resets its field: set_tooltip
  // without a tooltip clears the text, and set_menu with null takes the menu off.
  if (wants("set_tooltip")) tray.tooltip = tooltip.value_or("");
  if (wants("set_title")) tray.title = title.value_or("");
  if (wants("set_visible")) tray.visible = visible.value_or(true);
  if (wants("set_show_menu_on_left_click")) tray.menu_on_left_click = on_left.value_or(true);
  if (wants("set_icon")) tray.icon = std::move(image);
  if (wants("set_menu")) tray.menu = std::move(menu);
  return json(nullptr);
}

void PageResources::tray_event(Rid rid, const TrayEvent& event) {
  auto it = entries_.find(rid);
  // A click may arrive after its tray was closed; it is dropped.
  if (it == entries_.end()) return;
  auto* tray = std::get_if<std::unique_ptr<TrayRecord>>(&it->second.value);
  if (!tray || !(*tray)->handler) return;
  json payload{{"type", event.double_click ? "DoubleClick" : "Click"},
               {"id", (*tray)->id},
               {"button", button_name(event.button)},
               {"position", {{"x", event.position.x}, {"y", event.position.y}}}};
  host_.send_channel(it->second.owner, *(*tray)->handler, payload.dump());
}

}  // namespace platform::resources
