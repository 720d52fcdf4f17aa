/*
 * Turns the JSON arguments of the website-translation commands into typed structs. Constant tables
 * describe the nested records, pairing a JSON key with a reader that fills one field; the command
 * decoders hand them to an ArgReader, and the functions for a single record use the same tables. A
 * decoder reads its arguments in a fixed order and stops at the first failure, returning the
 * reader's error instead of a partly filled struct.
 */
#include "main/website/website_args.hpp"

#include "main/commands/arg_readers.hpp"
#include "main/commands/command_names.hpp"

namespace app {
namespace {

using arg_readers::ArgReader;
using arg_readers::read_f64;
using arg_readers::read_i32;
using arg_readers::read_text;
using arg_readers::record_arg;
using arg_readers::RecordSpec;
using nlohmann::json;

// The order of the entries matters, because an array is read by position: [10, 20, 300, 400] gives
// x 10, y 20, width 300 and height 400. A new field changes the count in the type and in the
// message text too.
constexpr RecordSpec<Pos, 4> kPosSpec{
    "struct Pos",
    "struct Pos with 4 elements",
    {{
        {"x", [](const json& v, Pos& r) { return read_f64(v, r.x); }},
        {"y", [](const json& v, Pos& r) { return read_f64(v, r.y); }},
        {"width", [](const json& v, Pos& r) { return read_f64(v, r.width); }},
        {"height", [](const json& v, Pos& r) { return read_f64(v, r.height); }},
    }}};

// In array form the source comes first: ["en", "fr"] means from en to fr.
constexpr RecordSpec<Languages, 2> kLanguagesSpec{
    "struct Languages",
    "struct Languages with 2 elements",
    {{
        {"source", [](const json& v, Languages& r) { return read_text(v, r.source); }},
        {"target", [](const json& v, Languages& r) { return read_text(v, r.target); }},
    }}};

// The key "template" is a C++ keyword, so its field is named template_text. The delay is read as a
// 32-bit integer, unlike the doubles of a position.
constexpr RecordSpec<TooltipOptions, 2> kTooltipOptionsSpec{
    "struct TooltipOptions",
    "struct TooltipOptions with 2 elements",
    {{
        {"template",
         [](const json& v, TooltipOptions& r) { return read_text(v, r.template_text); }},
        {"delay", [](const json& v, TooltipOptions& r) { return read_i32(v, r.delay); }},
    }}};

}  // namespace

// Uses the same table as the create and resize decoders, so a position follows the same rules on
// either path.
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

Decoded<WebsiteTranslationCreateArgs> decode_website_translation_create(const CallArgs& call) {
  ArgReader r(command_name(Command::kWebsiteTranslationCreate), call);
  WebsiteTranslationCreateArgs a;
  // The && chain skips the remaining reads after a failure, so r.error() is taken right after the
  // argument that failed.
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
  // The two languages are expected inside one "languages" record, not as separate arguments.
  if (r.record("languages", kLanguagesSpec, a.languages)) return a;
  return r.error();
}

Decoded<WebsiteTranslationTranslateArgs> decode_website_translation_translate(
    const CallArgs& call) {
  ArgReader r(command_name(Command::kWebsiteTranslationTranslate), call);
  WebsiteTranslationTranslateArgs a;
  // When several arguments are bad, this order decides which is reported: languages, then api,
  // then tooltip.
  if (r.record("languages", kLanguagesSpec, a.languages) && r.text("api", a.api) &&
      r.record("tooltip", kTooltipOptionsSpec, a.tooltip)) {
    return a;
  }
  return r.error();
}

Decoded<WebsiteTranslationLanguageOpenArgs> decode_website_translation_language_open(
    const CallArgs& call) {
  ArgReader r(command_name(Command::kWebsiteTranslationLanguageOpen), call);
  WebsiteTranslationLanguageOpenArgs a;
  // The items are taken as plain text and not parsed here, so their content is not checked at this
  // step.
  if (r.text("items", a.items) && r.text("selected", a.selected) && r.text("title", a.title)) {
    return a;
  }
  return r.error();
}

Decoded<WebsiteTranslationLanguageSelectArgs> decode_website_translation_language_select(
    const CallArgs& call) {
  ArgReader r(command_name(Command::kWebsiteTranslationLanguageSelect), call);
  WebsiteTranslationLanguageSelectArgs a;
  // The choice is not compared with the items that were offered.
  if (r.text("selected", a.selected)) return a;
  return r.error();
}

}  // namespace app
