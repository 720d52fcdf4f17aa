#include "main/commands/command_args.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

#include "platform/core/bounded_json.hpp"

namespace tarova {
namespace {

using nlohmann::json;
using Reason = std::optional<std::string>;  // why a value does not fit; none when it does

std::string quoted(const std::string& text) {
  return json(text).dump(-1, ' ', false, json::error_handler_t::replace);
}

// Floating-point numbers keep a fraction or an exponent in their description, so that 300.0
// does not read like the integer 300 in a refusal.
std::string float_text(double value) {
  std::array<char, 32> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  std::string text(buffer.data(), result.ptr);
  if (text.find_first_of(".en") == std::string::npos) text += ".0";
  return text;
}

// What was found, for a refusal of invalid type.
std::string describe(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case json::value_t::number_float:
      return "floating point `" + float_text(value.get<double>()) + "`";
    case json::value_t::string:
      return "string " + quoted(value.get_ref<const std::string&>());
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    case json::value_t::binary:
      return "byte array";
    case json::value_t::discarded:
      break;
  }
  return "nothing";
}

std::string invalid_type(const json& value, std::string_view expected) {
  return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

Reason read_text(const json& value, std::string& out) {
  if (!value.is_string()) return invalid_type(value, "a string");
  out = value.get<std::string>();
  return std::nullopt;
}

Reason read_bool(const json& value, bool& out) {
  if (!value.is_boolean()) return invalid_type(value, "a boolean");
  out = value.get<bool>();
  return std::nullopt;
}

Reason read_f64(const json& value, double& out) {
  if (!value.is_number()) return invalid_type(value, "f64");
  out = value.get<double>();
  return std::nullopt;
}

// Only numbers written without fraction and exponent are integers; the JSON reader keeps them
// apart from floating-point numbers, whole or not.
template <class Int>
Reason read_int(const json& value, Int& out, std::string_view expected) {
  const auto out_of_range = [&](const auto n) {
    return "invalid value: integer `" + std::to_string(n) + "`, expected " + std::string(expected);
  };
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (!std::in_range<Int>(n)) return out_of_range(n);
    out = static_cast<Int>(n);
    return std::nullopt;
  }
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    if (!std::in_range<Int>(n)) return out_of_range(n);
    out = static_cast<Int>(n);
    return std::nullopt;
  }
  return invalid_type(value, expected);
}

Reason read_i32(const json& value, std::int32_t& out) {
  return read_int(value, out, "i32");
}
Reason read_u32(const json& value, std::uint32_t& out) {
  return read_int(value, out, "u32");
}

template <class Record>
struct FieldSpec {
  std::string_view name;
  Reason (*read)(const json&, Record&);
};

template <class Record, std::size_t N>
struct RecordSpec {
  std::string_view description;
  std::string_view array_description;
  std::array<FieldSpec<Record>, N> fields;  // in declared order
};

constexpr RecordSpec<Area, 4> kAreaSpec{
    "struct Area",
    "struct Area with 4 elements",
    {{
        {"x", [](const json& v, Area& r) { return read_i32(v, r.x); }},
        {"y", [](const json& v, Area& r) { return read_i32(v, r.y); }},
        {"width", [](const json& v, Area& r) { return read_u32(v, r.width); }},
        {"height", [](const json& v, Area& r) { return read_u32(v, r.height); }},
    }}};

constexpr RecordSpec<Pos, 4> kPosSpec{
    "struct Pos",
    "struct Pos with 4 elements",
    {{
        {"x", [](const json& v, Pos& r) { return read_f64(v, r.x); }},
        {"y", [](const json& v, Pos& r) { return read_f64(v, r.y); }},
        {"width", [](const json& v, Pos& r) { return read_f64(v, r.width); }},
        {"height", [](const json& v, Pos& r) { return read_f64(v, r.height); }},
    }}};

constexpr RecordSpec<Languages, 2> kLanguagesSpec{
    "struct Languages",
    "struct Languages with 2 elements",
    {{
        {"source", [](const json& v, Languages& r) { return read_text(v, r.source); }},
        {"target", [](const json& v, Languages& r) { return read_text(v, r.target); }},
    }}};

constexpr RecordSpec<TooltipOptions, 2> kTooltipOptionsSpec{
    "struct TooltipOptions",
    "struct TooltipOptions with 2 elements",
    {{
        {"template",
         [](const json& v, TooltipOptions& r) { return read_text(v, r.template_text); }},
        {"delay", [](const json& v, TooltipOptions& r) { return read_i32(v, r.delay); }},
    }}};

// An object gives the fields by key, visited in the object's own order (byte order of the
// keys), an array by position; anything else is refused as a whole.
template <class Record, std::size_t N>
Reason read_record(const json& value, const RecordSpec<Record, N>& spec, Record& out) {
  if (value.is_object()) {
    std::array<bool, N> given{};
    for (auto member = value.begin(); member != value.end(); ++member) {
      for (std::size_t i = 0; i < N; ++i) {
        if (member.key() != spec.fields[i].name) continue;
        if (auto reason = spec.fields[i].read(member.value(), out)) return reason;
        given[i] = true;
        break;
      }
    }
    for (std::size_t i = 0; i < N; ++i) {
      if (!given[i]) return "missing field `" + std::string(spec.fields[i].name) + "`";
    }
    return std::nullopt;
  }
  if (value.is_array()) {
    const std::size_t count = value.size();
    for (std::size_t i = 0; i < std::min(count, N); ++i) {
      if (auto reason = spec.fields[i].read(value[i], out)) return reason;
    }
    if (count == N) return std::nullopt;
    const std::string_view expected =
        count < N ? spec.array_description : "fewer elements in array";
    return "invalid length " + std::to_string(count) + ", expected " + std::string(expected);
  }
  return invalid_type(value, spec.description);
}

// Takes one command's arguments one after another; the first that fails is remembered and
// every later take fails at once.
class ArgReader {
 public:
  ArgReader(std::string_view command, const CallArgs& call) : command_(command), call_(call) {}

  bool text(std::string_view key, std::string& out) { return take(key, read_text, out); }
  bool boolean(std::string_view key, bool& out) { return take(key, read_bool, out); }
  bool number(std::string_view key, double& out) { return take(key, read_f64, out); }

  template <class Record, std::size_t N>
  bool record(std::string_view key, const RecordSpec<Record, N>& spec, Record& out) {
    return take(
        key, [&spec](const json& v, Record& r) { return read_record(v, spec, r); }, out);
  }

  ArgError error() const { return ArgError{error_}; }

 private:
  template <class Read, class T>
  bool take(std::string_view key, Read read, T& out) {
    if (!error_.empty()) return false;
    const json* value = call_.find(key);
    if (value == nullptr) return fail(key, call_.missing_reason(key));
    if (auto reason = read(*value, out)) return fail(key, *reason);
    return true;
  }

  bool fail(std::string_view key, const std::string& reason) {
    error_ = "invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
             "`: " + reason;
    return false;
  }

  std::string_view command_;
  const CallArgs& call_;
  std::string error_;
};

template <class Record, std::size_t N>
Decoded<Record> record_arg(std::string_view command, std::string_view key, const CallArgs& call,
                           const RecordSpec<Record, N>& spec) {
  ArgReader reader(command, call);
  Record record;
  if (reader.record(key, spec, record)) return record;
  return reader.error();
}

template <class T>
Decoded<CommandArgs> widen(Decoded<T> decoded) {
  if (!decoded) return ArgError{decoded.error()};
  return CommandArgs{std::move(decoded).value()};
}

}  // namespace

std::optional<Command> find_command(std::string_view name) {
  const auto it = std::find(kCommandNames.begin(), kCommandNames.end(), name);
  if (it == kCommandNames.end()) return std::nullopt;
  return static_cast<Command>(it - kCommandNames.begin());
}

CallArgs CallArgs::from_json(nlohmann::json value) {
  return CallArgs(Form::kJson, std::move(value));
}

CallArgs CallArgs::from_json_text(std::string_view text) {
  // A key given twice makes the arguments unreadable, as a nesting past the limit does.
  json value = platform::parse_page_json(text);
  if (value.is_discarded()) return CallArgs(Form::kUnreadable, nullptr);
  return CallArgs(Form::kJson, std::move(value));
}

CallArgs CallArgs::raw_bytes() {
  return CallArgs(Form::kRawBytes, nullptr);
}

const nlohmann::json* CallArgs::find(std::string_view key) const {
  if (form_ != Form::kJson || !value_.is_object()) return nullptr;
  const auto it = value_.find(key);
  return it == value_.end() ? nullptr : &*it;
}

std::string CallArgs::missing_reason(std::string_view key) const {
  const std::string quoted_key = "`" + std::string(key) + "`";
  switch (form_) {
    case Form::kRawBytes:
      return "the call carries raw bytes, not a JSON object with the key " + quoted_key;
    case Form::kUnreadable:
      return "the arguments are not readable JSON, so the key " + quoted_key + " is missing";
    case Form::kJson:
      break;
  }
  return "missing required key " + quoted_key;
}

Decoded<Area> area_command_arg(std::string_view command, std::string_view key,
                               const CallArgs& call) {
  return record_arg(command, key, call, kAreaSpec);
}

Decoded<Pos> pos_command_arg(std::string_view command, std::string_view key, const CallArgs& call) {
  return record_arg(command, key, call, kPosSpec);
}

Decoded<Languages> languages_command_arg(std::string_view command, std::string_view key,
                                         const CallArgs& call) {
  return record_arg(command, key, call, kLanguagesSpec);
}

Decoded<TooltipOptions> tooltip_options_command_arg(std::string_view command, std::string_view key,
                                                    const CallArgs& call) {
  return record_arg(command, key, call, kTooltipOptionsSpec);
}

Decoded<UpdateThemeArgs> decode_update_theme(const CallArgs& call) {
  ArgReader r(command_name(Command::kUpdateTheme), call);
  UpdateThemeArgs a;
  if (r.text("theme", a.theme)) return a;
  return r.error();
}

Decoded<MainCreateArgs> decode_main_create(const CallArgs& call) {
  ArgReader r(command_name(Command::kMainCreate), call);
  MainCreateArgs a;
  if (r.text("ua", a.ua)) return a;
  return r.error();
}

Decoded<WebsiteTranslationCreateArgs> decode_website_translation_create(const CallArgs& call) {
  ArgReader r(command_name(Command::kWebsiteTranslationCreate), call);
  WebsiteTranslationCreateArgs a;
  if (r.text("url", a.url) && r.boolean("isOriginal", a.is_original) &&
      r.text("script", a.script) && r.record("position", kPosSpec, a.position)) {
    return a;
  }
  return r.error();
}

Decoded<WebsiteTranslationResizeArgs> decode_website_translation_resize(const CallArgs& call) {
  ArgReader r(command_name(Command::kWebsiteTranslationResize), call);
  WebsiteTranslationResizeArgs a;
  if (r.boolean("isOriginal", a.is_original) && r.record("position", kPosSpec, a.position)) {
    return a;
  }
  return r.error();
}

Decoded<WebsiteTranslationReloadArgs> decode_website_translation_reload(const CallArgs& call) {
  ArgReader r(command_name(Command::kWebsiteTranslationReload), call);
  WebsiteTranslationReloadArgs a;
  if (r.record("languages", kLanguagesSpec, a.languages)) return a;
  return r.error();
}

Decoded<WebsiteTranslationTranslateArgs> decode_website_translation_translate(
    const CallArgs& call) {
  ArgReader r(command_name(Command::kWebsiteTranslationTranslate), call);
  WebsiteTranslationTranslateArgs a;
  if (r.record("languages", kLanguagesSpec, a.languages) && r.text("api", a.api) &&
      r.record("tooltip", kTooltipOptionsSpec, a.tooltip)) {
    return a;
  }
  return r.error();
}

Decoded<ErrorOpenArgs> decode_error_open(const CallArgs& call) {
  ArgReader r(command_name(Command::kErrorOpen), call);
  ErrorOpenArgs a;
  if (r.text("title", a.title) && r.text("body", a.body) && r.text("buttonLabel", a.button_label)) {
    return a;
  }
  return r.error();
}

Decoded<GnbAccountOpenArgs> decode_gnb_account_open(const CallArgs& call) {
  ArgReader r(command_name(Command::kGnbAccountOpen), call);
  GnbAccountOpenArgs a;
  if (r.text("name", a.name) && r.text("email", a.email) && r.text("theme", a.theme) &&
      r.boolean("isNew", a.is_new)) {
    return a;
  }
  return r.error();
}

Decoded<WebsiteTranslationLanguageOpenArgs> decode_website_translation_language_open(
    const CallArgs& call) {
  ArgReader r(command_name(Command::kWebsiteTranslationLanguageOpen), call);
  WebsiteTranslationLanguageOpenArgs a;
  if (r.text("items", a.items) && r.text("selected", a.selected) && r.text("title", a.title)) {
    return a;
  }
  return r.error();
}

Decoded<WebsiteTranslationLanguageSelectArgs> decode_website_translation_language_select(
    const CallArgs& call) {
  ArgReader r(command_name(Command::kWebsiteTranslationLanguageSelect), call);
  WebsiteTranslationLanguageSelectArgs a;
  if (r.text("selected", a.selected)) return a;
  return r.error();
}

Decoded<CaptureArgs> decode_capture(const CallArgs& call) {
  ArgReader r(command_name(Command::kCapture), call);
  CaptureArgs a;
  if (r.record("area", kAreaSpec, a.area) && r.text("monitor", a.monitor)) return a;
  return r.error();
}

Decoded<BrowserOpenArgs> decode_browser_open(const CallArgs& call) {
  ArgReader r(command_name(Command::kBrowserOpen), call);
  BrowserOpenArgs a;
  if (r.text("url", a.url)) return a;
  return r.error();
}

Decoded<SendLogClickArgs> decode_send_log_click(const CallArgs& call) {
  ArgReader r(command_name(Command::kSendLogClick), call);
  SendLogClickArgs a;
  if (r.text("area", a.area)) return a;
  return r.error();
}

Decoded<SaveFileArgs> decode_save_file(const CallArgs& call) {
  ArgReader r(command_name(Command::kSaveFile), call);
  SaveFileArgs a;
  if (r.text("filename", a.filename) && r.text("data", a.data)) return a;
  return r.error();
}

Decoded<WindowOpenArgs> decode_window_open(const CallArgs& call) {
  ArgReader r(command_name(Command::kWindowOpen), call);
  WindowOpenArgs a;
  if (r.text("url", a.url) && r.text("title", a.title) && r.number("width", a.width) &&
      r.number("height", a.height) && r.text("script", a.script)) {
    return a;
  }
  return r.error();
}

Decoded<LicenseOpenArgs> decode_license_open(const CallArgs& call) {
  ArgReader r(command_name(Command::kLicenseOpen), call);
  LicenseOpenArgs a;
  if (r.text("os", a.os)) return a;
  return r.error();
}

Decoded<MiniModeOffArgs> decode_mini_mode_off(const CallArgs& call) {
  ArgReader r(command_name(Command::kMiniModeOff), call);
  MiniModeOffArgs a;
  if (r.text("url", a.url) && r.text("text", a.text)) return a;
  return r.error();
}

Decoded<CommandArgs> decode_args(Command command, const CallArgs& call) {
  switch (command) {
    case Command::kUpdateTheme:
      return widen(decode_update_theme(call));
    case Command::kMainCreate:
      return widen(decode_main_create(call));
    case Command::kWebsiteTranslationCreate:
      return widen(decode_website_translation_create(call));
    case Command::kWebsiteTranslationResize:
      return widen(decode_website_translation_resize(call));
    case Command::kWebsiteTranslationReload:
      return widen(decode_website_translation_reload(call));
    case Command::kWebsiteTranslationTranslate:
      return widen(decode_website_translation_translate(call));
    case Command::kErrorOpen:
      return widen(decode_error_open(call));
    case Command::kGnbAccountOpen:
      return widen(decode_gnb_account_open(call));
    case Command::kWebsiteTranslationLanguageOpen:
      return widen(decode_website_translation_language_open(call));
    case Command::kWebsiteTranslationLanguageSelect:
      return widen(decode_website_translation_language_select(call));
    case Command::kCapture:
      return widen(decode_capture(call));
    case Command::kBrowserOpen:
      return widen(decode_browser_open(call));
    case Command::kSendLogClick:
      return widen(decode_send_log_click(call));
    case Command::kSaveFile:
      return widen(decode_save_file(call));
    case Command::kWindowOpen:
      return widen(decode_window_open(call));
    case Command::kLicenseOpen:
      return widen(decode_license_open(call));
    case Command::kMiniModeOff:
      return widen(decode_mini_mode_off(call));
    case Command::kCaptureClose:
    case Command::kScreenCapture:
    case Command::kShowMain:
    case Command::kIsLoggedIn:
    case Command::kWebsiteTranslationDestroy:
    case Command::kTerminate:
    case Command::kBackground:
    case Command::kInfoClose:
    case Command::kGetAppI18nCode:
    case Command::kUpdateHistoryOpen:
    case Command::kListenUpdateEvent:
    case Command::kTextTranslationReady:
    case Command::kGetUpdateServer:
    case Command::kCheckValidInstalled:
    case Command::kSecurityAccessibilityOpen:
    case Command::kSecurityScreenRecordingOpen:
      break;
  }
  return CommandArgs{NoArgs{}};
}

}  // namespace tarova
