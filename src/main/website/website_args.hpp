#pragma once
// The arguments of the website-translation commands and of the website-language picker's two
// commands, and their decoding.
#include <cstdint>
#include <string>
#include <string_view>

#include "main/commands/call_args.hpp"

namespace app {

struct Pos {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  friend bool operator==(const Pos&, const Pos&) = default;
};

struct Languages {
  std::string source;
  std::string target;
  friend bool operator==(const Languages&, const Languages&) = default;
};

struct TooltipOptions {
  std::string template_text;  // JSON key "template"
  std::int32_t delay = 0;
  friend bool operator==(const TooltipOptions&, const TooltipOptions&) = default;
};

// The records read from the value of `key` in the call: an object by key, or an array by
// position. The refusal names the key and the command.
Decoded<Pos> pos_command_arg(std::string_view command, std::string_view key, const CallArgs& call);
Decoded<Languages> languages_command_arg(std::string_view command, std::string_view key,
                                         const CallArgs& call);
Decoded<TooltipOptions> tooltip_options_command_arg(std::string_view command, std::string_view key,
                                                    const CallArgs& call);

struct WebsiteTranslationCreateArgs {
  std::string url;
  bool is_original = false;  // "isOriginal"
  std::string script;
  Pos position;
};

struct WebsiteTranslationResizeArgs {
  bool is_original = false;  // "isOriginal"
  Pos position;
};

struct WebsiteTranslationReloadArgs {
  Languages languages;
};

struct WebsiteTranslationTranslateArgs {
  Languages languages;
  std::string api;
  TooltipOptions tooltip;
};

struct WebsiteTranslationLanguageOpenArgs {
  std::string items;
  std::string selected;
  std::string title;
};

struct WebsiteTranslationLanguageSelectArgs {
  std::string selected;
};

Decoded<WebsiteTranslationCreateArgs> decode_website_translation_create(const CallArgs& call);
Decoded<WebsiteTranslationResizeArgs> decode_website_translation_resize(const CallArgs& call);
Decoded<WebsiteTranslationReloadArgs> decode_website_translation_reload(const CallArgs& call);
Decoded<WebsiteTranslationTranslateArgs> decode_website_translation_translate(const CallArgs& call);
Decoded<WebsiteTranslationLanguageOpenArgs> decode_website_translation_language_open(
    const CallArgs& call);
Decoded<WebsiteTranslationLanguageSelectArgs> decode_website_translation_language_select(
    const CallArgs& call);

}  // namespace app
