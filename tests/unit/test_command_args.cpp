/*
 * Checks how a command name and the arguments of a page's call become typed values or an exact
 * refusal text. A name is first resolved to a command, then the arguments are read key by key in a
 * fixed order, and the first failure decides the message. Structured arguments such as Area go
 * through record decoders that accept either an object or a positional array. The tests run from
 * whole calls through decode_args down to single records, and table rows use an empty text to mean
 * accepted. Messages are compared in full, so any change to their wording shows up here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "main/commands/command_args.hpp"
#include "permissions.hpp"

namespace {

using app::Area;
using app::CallArgs;
using app::Command;
using app::Languages;
using app::Pos;
using app::TooltipOptions;

// Only the dispatcher's copy is sorted, so bridge_commands() has to deliver its names in sorted
// order already. The four-iterator std::equal compares the lengths as well, so a command missing
// on either side fails.
TEST(CommandNamesTest, TheDispatcherKnowsExactlyTheBridgeCommandsOfTheGrant) {
  std::vector<std::string_view> dispatcher(app::kCommandNames.begin(), app::kCommandNames.end());
  std::sort(dispatcher.begin(), dispatcher.end());
  const auto grant = config::bridge_commands();
  EXPECT_TRUE(std::equal(dispatcher.begin(), dispatcher.end(), grant.begin(), grant.end()));
  for (std::size_t i = 0; i < app::kCommandNames.size(); ++i) {
    const auto found = app::find_command(app::kCommandNames[i]);
    ASSERT_TRUE(found.has_value()) << app::kCommandNames[i];
    // The enum value doubles as the index into kCommandNames. A command added to one has to go to
    // the same place in the other, or names would resolve to their neighbours.
    EXPECT_EQ(static_cast<std::size_t>(*found), i);
  }
}

// The match is exact: no trimming, no change of case, no prefix and no plugin qualifier.
TEST(CommandNamesTest, OnlyTheWholeExactNameIsACommand) {
  for (const char* name : {"Capture", "capture ", " capture", "capture\n", "captur", "capture_", "",
                           "plugin:capture", "CAPTURE"}) {
    EXPECT_FALSE(app::find_command(name).has_value()) << "'" << name << "'";
  }
}

// One call, decoded as the dispatcher does it; "" when the arguments are accepted.
std::string refusal(std::string_view command, const CallArgs& call) {
  // The result of find_command is dereferenced without a check, so a table row must name an
  // existing command.
  const auto decoded = app::decode_args(*app::find_command(command), call);
  return decoded ? "" : decoded.error();
}

struct CallCase {
  const char* command;
  const char* args;  // JSON text of the call's arguments
  const char* expected;
};

// A key that is absent, null or of the wrong kind gives three different messages. An array, a
// string or null in place of the object counts as a missing key, while broken text and a repeated
// key are both reported as unreadable. Keys are matched as written, so `is_new` does not stand in
// for `isNew`. Whole numbers are accepted where f64 is expected, but the string "800" is not, and
// 1 is not a boolean.
const CallCase kCallCases[] = {
    {"main_create", R"({"ua":"Mozilla/5.0"})", ""},
    {"main_create", R"({"ua":""})", ""},
    {"main_create", R"({})",
     "invalid args `ua` for command `main_create`: missing required key `ua`"},
    {"main_create", R"({"ua":null})",
     "invalid args `ua` for command `main_create`: invalid type: null, expected a string"},
    {"main_create", R"({"ua":5})",
     "invalid args `ua` for command `main_create`: invalid type: integer `5`, expected a string"},
    {"main_create", R"({"UA":"x"})",
     "invalid args `ua` for command `main_create`: missing required key `ua`"},
    {"main_create", R"(["Mozilla/5.0"])",
     "invalid args `ua` for command `main_create`: missing required key `ua`"},
    {"main_create", R"("Mozilla/5.0")",
     "invalid args `ua` for command `main_create`: missing required key `ua`"},
    {"main_create", "null",
     "invalid args `ua` for command `main_create`: missing required key `ua`"},
    {"main_create", R"({"ua":"x",)",
     "invalid args `ua` for command `main_create`: the arguments are not readable JSON, so the key "
     "`ua` is missing"},
    {"main_create", R"({"ua":"first","ua":"last","other":[1,2]})",
     "invalid args `ua` for command `main_create`: the arguments are not readable JSON, so the key "
     "`ua` is missing"},
    {"window_open", R"({"url":"","title":"t","width":800,"height":600.5,"script":""})", ""},
    {"window_open", R"({"url":"","title":"t","width":"800","height":600,"script":""})",
     "invalid args `width` for command `window_open`: invalid type: string \"800\", expected f64"},
    {"window_open", R"({"title":"t","width":800,"height":600,"script":""})",
     "invalid args `url` for command `window_open`: missing required key `url`"},
    {"window_open", R"({"url":"","title":"t","width":800,"height":true,"script":""})",
     "invalid args `height` for command `window_open`: invalid type: boolean `true`, expected f64"},
    {"gnb_account_open", R"({"name":"n","email":"e","theme":"dark","isNew":true})", ""},
    {"gnb_account_open", R"({"name":"n","email":"e","theme":"dark","isNew":1})",
     "invalid args `isNew` for command `gnb_account_open`: invalid type: integer `1`, expected a "
     "boolean"},
    {"gnb_account_open", R"({"name":"n","email":"e","theme":"dark","isNew":"true"})",
     "invalid args `isNew` for command `gnb_account_open`: invalid type: string \"true\", expected "
     "a "
     "boolean"},
    {"gnb_account_open", R"({"name":"n","email":"e","theme":"dark","isNew":null})",
     "invalid args `isNew` for command `gnb_account_open`: invalid type: null, expected a boolean"},
    {"gnb_account_open", R"({"name":"n","email":"e","theme":"dark","is_new":true})",
     "invalid args `isNew` for command `gnb_account_open`: missing required key `isNew`"},
    // Arguments are taken in table order: the first that fails is the one reported.
    {"capture", R"({"area":[1,2,3]})",
     "invalid args `area` for command `capture`: invalid length 3, expected struct Area with 4 "
     "elements"},
    {"capture", R"({"monitor":"DP-1"})",
     "invalid args `area` for command `capture`: missing required key `area`"},
    {"capture", R"({"area":[0,0,20,20]})",
     "invalid args `monitor` for command `capture`: missing required key `monitor`"},
    {"website_translation_create", R"({"isOriginal":0,"script":"","position":null})",
     "invalid args `url` for command `website_translation_create`: missing required key `url`"},
    {"website_translation_create", R"({"url":"https://a.example","isOriginal":0})",
     "invalid args `isOriginal` for command `website_translation_create`: invalid type: integer "
     "`0`, expected a boolean"},
    {"website_translation_create",
     R"({"url":"https://a.example","isOriginal":false,"script":"","position":"0,0,1,1"})",
     "invalid args `position` for command `website_translation_create`: invalid type: string "
     "\"0,0,1,1\", expected struct Pos"},
    {"website_translation_translate",
     R"({"languages":["en","ko"],"api":"https://api.example","tooltip":{"template":"t","delay":"300"}})",
     "invalid args `tooltip` for command `website_translation_translate`: invalid type: string "
     "\"300\", expected i32"},
    {"website_translation_reload", R"({"languages":{"source":"en"}})",
     "invalid args `languages` for command `website_translation_reload`: missing field `target`"},
    {"error_open", R"({"title":"t","body":"","buttonLabel":"OK"})", ""},
    {"error_open", R"({"title":"t","body":"","button_label":"OK"})",
     "invalid args `buttonLabel` for command `error_open`: missing required key `buttonLabel`"},
    {"save_file", R"({"filename":"a.txt","data":""})", ""},
    {"mini_mode_off", R"({"url":"/","text":7})",
     "invalid args `text` for command `mini_mode_off`: invalid type: integer `7`, expected a "
     "string"},
    // Commands without arguments never look at them.
    {"check_valid_installed", "null", ""},
    {"capture_close", R"([1,2,3])", ""},
    {"terminate", "{", ""},
    {"is_logged_in", R"({"anything":[{}]})", ""},
};

// The case after the loop gives the length 12 explicitly: ten characters of valid JSON, the NUL
// and a closing brace. Built from the literal alone, the string would stop at the NUL and look
// valid.
TEST(CommandArgsTest, ArgumentsByKeyKindAndOrder) {
  for (const CallCase& c : kCallCases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    EXPECT_EQ(refusal(c.command, CallArgs::from_json_text(c.args)), c.expected);
  }
  // A NUL byte would otherwise end the text early and hide what follows it.
  EXPECT_EQ(refusal("main_create", CallArgs::from_json_text(std::string("{\"ua\":\"x\"}\0}", 12))),
            "invalid args `ua` for command `main_create`: the arguments are not readable JSON, so "
            "the key `ua` is missing");
}

TEST(CommandArgsTest, RawBytesRunOnlyCommandsWithoutArguments) {
  const CallArgs raw = CallArgs::raw_bytes();
  for (std::string_view name : app::kCommandNames) {
    SCOPED_TRACE(name);
    const auto decoded = app::decode_args(*app::find_command(name), raw);
    // Testing `decoded` first keeps value() from being called on an error. The comparison below
    // then says that success is possible only with NoArgs; a command that decoded arguments out of
    // raw bytes would make the two sides differ.
    const bool takes_nothing = decoded && std::holds_alternative<app::NoArgs>(decoded.value());
    EXPECT_EQ(decoded.ok(), takes_nothing);
  }
  EXPECT_EQ(refusal("license_open", raw),
            "invalid args `os` for command `license_open`: the call carries raw bytes, not a JSON "
            "object with the key `os`");
}

TEST(CommandArgsTest, DecodedValuesReachTheStructs) {
  // The unknown key `extra` is ignored, and the integer 800 arrives as the double 800.0.
  const auto window = app::decode_window_open(CallArgs::from_json_text(
      R"({"url":"/notice","title":"T","width":800,"height":600.5,"script":"s","extra":1})"));
  ASSERT_TRUE(window);
  EXPECT_EQ(window.value().url, "/notice");
  EXPECT_EQ(window.value().width, 800.0);
  EXPECT_EQ(window.value().height, 600.5);
  EXPECT_EQ(window.value().script, "s");

  const auto error = app::decode_error_open(
      CallArgs::from_json_text(R"({"title":"T","body":"B","buttonLabel":"OK"})"));
  ASSERT_TRUE(error);
  // The page's key is buttonLabel, the struct's member button_label; this is where the two
  // spellings meet.
  EXPECT_EQ(error.value().button_label, "OK");

  // A key given twice leaves no value to act on.
  const auto ua = app::decode_main_create(CallArgs::from_json_text(R"({"ua":"a","ua":"b"})"));
  ASSERT_FALSE(ua);
  EXPECT_EQ(ua.error(),
            "invalid args `ua` for command `main_create`: the arguments are not readable JSON, so "
            "the key `ua` is missing");

  // In nlohmann's brace syntax a list made up only of pairs that start with a string becomes an
  // object, as for `languages`; any other list becomes an array, as for `tooltip`. The array is
  // read by position: template, then delay.
  const auto translate = app::decode_website_translation_translate(
      CallArgs::from_json({{"languages", {{"source", "en"}, {"target", "ko"}}},
                           {"api", "https://api.example"},
                           {"tooltip", {"<b>{{text}}</b>", -250}}}));
  ASSERT_TRUE(translate);
  EXPECT_EQ(translate.value().languages, (Languages{"en", "ko"}));
  EXPECT_EQ(translate.value().tooltip, (TooltipOptions{"<b>{{text}}</b>", -250}));

  const auto create = app::decode_website_translation_create(CallArgs::from_json_text(
      R"({"url":"https://a.example","isOriginal":true,"script":"x","position":[1.5,-3,800,600.25]})"));
  ASSERT_TRUE(create);
  EXPECT_TRUE(create.value().is_original);
  // The array fills x, y, width and height in that order, and fractions and negative numbers are
  // kept.
  EXPECT_EQ(create.value().position, (Pos{1.5, -3, 800, 600.25}));
}

// A record decoded from the value of its key; `value` is JSON text, so that repeated keys and
// the written form of numbers reach the reader as a page would send them.
template <class Decode>
auto record_from(Decode decode, const char* command, const char* key, const std::string& value) {
  // The key and the value are pasted in without escaping, so the key must be a plain name and the
  // value complete JSON text. The return type follows the decoder, which lets one helper serve
  // every record type.
  return decode(command, key,
                CallArgs::from_json_text("{\"" + std::string(key) + "\":" + value + "}"));
}

constexpr const char* kAreaPrefix = "invalid args `area` for command `capture`: ";

// x and y have to fit i32, width and height u32. A number of the wrong kind is an "invalid type",
// even 300.0 or 1e3, which is reported as 1000.0; an integer out of range, such as -1 for a width
// or 2147483648 for x, is an "invalid value". A repeated key makes the whole text unreadable, even
// deep inside a member that is otherwise ignored.
TEST(RecordArgsTest, Area) {
  struct Case {
    const char* value;
    // Left empty in refused rows, where it is never compared.
    Area expected;
    const char* reason;  // "" when accepted
  };
  // When several members are wrong, the alphabetically first is reported: with both x and height
  // given as strings the message is about height. Missing members are named in declaration order,
  // so x comes before height. Arrays are read from the left: in [10,"20",300] the bad element is
  // found before the short length. Elements beyond the fourth are only counted, so a surplus
  // string gives the same message as a surplus number.
  const Case cases[] = {
      {R"({"x":10,"y":20,"width":300,"height":200})", {10, 20, 300, 200}, ""},
      {R"([10,20,300,200])", {10, 20, 300, 200}, ""},
      {R"({"x":-2147483648,"y":2147483647,"width":4294967295,"height":0})",
       {INT32_MIN, INT32_MAX, UINT32_MAX, 0},
       ""},
      {R"({"a":null,"x":1,"y":2,"width":3,"height":4,"z":{"deep":[{"k":1}]}})", {1, 2, 3, 4}, ""},
      {R"({"x":1,"x":2,"y":0,"width":0,"height":0})",
       {},
       "the arguments are not readable JSON, so the key `area` is missing"},
      {R"({"a":null,"x":1,"y":2,"width":3,"height":4,"z":{"deep":[{"k":1,"k":2}]}})",
       {},
       "the arguments are not readable JSON, so the key `area` is missing"},
      {R"({"x":10.5,"y":20,"width":300,"height":200})",
       {},
       "invalid type: floating point `10.5`, expected i32"},
      {R"({"x":10,"y":20,"width":300.0,"height":200})",
       {},
       "invalid type: floating point `300.0`, expected u32"},
      {R"({"x":1e3,"y":20,"width":300,"height":200})",
       {},
       "invalid type: floating point `1000.0`, expected i32"},
      {R"({"x":10,"y":20,"width":-1,"height":200})",
       {},
       "invalid value: integer `-1`, expected u32"},
      {R"({"x":2147483648,"y":20,"width":300,"height":200})",
       {},
       "invalid value: integer `2147483648`, expected i32"},
      {R"({"x":0,"y":-2147483649,"width":0,"height":0})",
       {},
       "invalid value: integer `-2147483649`, expected i32"},
      {R"({"x":0,"y":0,"width":4294967296,"height":0})",
       {},
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"x":10,"y":20,"width":300})", {}, "missing field `height`"},
      {R"({"y":20,"width":300})", {}, "missing field `x`"},
      {R"({"X":10,"y":20,"width":300,"height":200})", {}, "missing field `x`"},
      {R"({"x":"10","y":0,"width":0,"height":"200"})",
       {},
       "invalid type: string \"200\", expected u32"},
      {R"({"x":true,"y":0,"width":0,"height":0})",
       {},
       "invalid type: boolean `true`, expected i32"},
      {R"({"x":null,"y":0,"width":0,"height":0})", {}, "invalid type: null, expected i32"},
      {R"({})", {}, "missing field `x`"},
      {R"([10,20,300])", {}, "invalid length 3, expected struct Area with 4 elements"},
      {R"([10,"20",300])", {}, "invalid type: string \"20\", expected i32"},
      {R"([10,20,300,200,5])", {}, "invalid length 5, expected fewer elements in array"},
      {R"([10,20,300,200,"surplus"])", {}, "invalid length 5, expected fewer elements in array"},
      {R"([])", {}, "invalid length 0, expected struct Area with 4 elements"},
      {R"([[1],2,3,4])", {}, "invalid type: sequence, expected i32"},
      {R"("10,20,300,200")", {}, "invalid type: string \"10,20,300,200\", expected struct Area"},
      {R"(null)", {}, "invalid type: null, expected struct Area"},
      {R"(12)", {}, "invalid type: integer `12`, expected struct Area"},
      {R"(false)", {}, "invalid type: boolean `false`, expected struct Area"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const auto area = record_from(app::area_command_arg, "capture", "area", c.value);
    // An empty reason means accepted. The value is then compared as well, not just the success.
    if (*c.reason == '\0') {
      ASSERT_TRUE(area) << area.error();
      EXPECT_EQ(area.value(), c.expected);
    } else {
      ASSERT_FALSE(area);
      EXPECT_EQ(area.error(), std::string(kAreaPrefix) + c.reason);
    }
  }
}

// Only acceptance and message are checked here, not the decoded values. Pos takes any JSON number,
// including integers as large as 18446744073709551615, because its members are doubles. The delay
// of TooltipOptions follows the i32 rules, so 0.5 and 2147483648 are refused with different
// messages.
TEST(RecordArgsTest, PosLanguagesAndTooltipOptions) {
  struct Case {
    const char* record;
    const char* value;
    const char* reason;  // "" when accepted
  };
  const Case cases[] = {
      {"Pos", R"({"x":1.5,"y":-3,"width":800,"height":600.25})", ""},
      {"Pos", R"([1,2,3,4])", ""},
      {"Pos", R"({"x":1e308,"y":-0.0,"width":18446744073709551615,"height":-9223372036854775808})",
       ""},
      {"Pos", R"({"x":"1","y":0,"width":0,"height":0})",
       "invalid type: string \"1\", expected f64"},
      {"Pos", R"({"x":0,"y":0,"width":0})", "missing field `height`"},
      {"Pos", R"([1,2,3])", "invalid length 3, expected struct Pos with 4 elements"},
      {"Pos", R"(null)", "invalid type: null, expected struct Pos"},
      {"Languages", R"({"source":"en","target":"ko","extra":1})", ""},
      {"Languages", R"(["en","ko"])", ""},
      {"Languages", R"({"source":"","target":""})", ""},
      {"Languages", R"({"source":"en"})", "missing field `target`"},
      {"Languages", R"({"source":1,"target":"ko"})",
       "invalid type: integer `1`, expected a string"},
      {"Languages", R"(["en"])", "invalid length 1, expected struct Languages with 2 elements"},
      {"Languages", R"(["en","ko","ja"])", "invalid length 3, expected fewer elements in array"},
      {"Languages", R"({"target":"ko","source":null})", "invalid type: null, expected a string"},
      {"Languages", R"("en")", "invalid type: string \"en\", expected struct Languages"},
      {"TooltipOptions", R"({"template":"","delay":-5})", ""},
      {"TooltipOptions", R"(["<b>{{text}}</b>",300])", ""},
      {"TooltipOptions", R"({"template":"t","delay":"300"})",
       "invalid type: string \"300\", expected i32"},
      {"TooltipOptions", R"({"template":"t","delay":0.5})",
       "invalid type: floating point `0.5`, expected i32"},
      {"TooltipOptions", R"({"template":1,"delay":"x"})",
       "invalid type: string \"x\", expected i32"},
      {"TooltipOptions", R"({"delay":1})", "missing field `template`"},
      {"TooltipOptions", R"([])",
       "invalid length 0, expected struct TooltipOptions with 2 elements"},
      {"TooltipOptions", R"({"template":"t","delay":2147483648})",
       "invalid value: integer `2147483648`, expected i32"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.record) + " " + c.value);
    std::string error;
    bool ok = false;
    // The names `v` and `cmd` belong to no real command; they show that the decoders quote
    // whatever key and command they are given.
    const std::string prefix = "invalid args `v` for command `cmd`: ";
    if (std::string_view(c.record) == "Pos") {
      const auto d = record_from(app::pos_command_arg, "cmd", "v", c.value);
      ok = d.ok();
      error = ok ? "" : d.error();
    } else if (std::string_view(c.record) == "Languages") {
      const auto d = record_from(app::languages_command_arg, "cmd", "v", c.value);
      ok = d.ok();
      error = ok ? "" : d.error();
    } else {
      // The last branch takes every record name not matched above, so a misspelt name in the table
      // would be decoded as TooltipOptions.
      const auto d = record_from(app::tooltip_options_command_arg, "cmd", "v", c.value);
      ok = d.ok();
      error = ok ? "" : d.error();
    }
    if (*c.reason == '\0') {
      EXPECT_TRUE(ok) << error;
    } else {
      // A value wrongly accepted fails here too, because its error text is empty and the expected
      // one begins with the prefix.
      EXPECT_EQ(error, prefix + c.reason);
    }
  }
}

TEST(RecordArgsTest, ValuesGivenProgrammaticallyFollowTheSameRules) {
  // A value built in code (not read from text) keeps the number kinds apart just the same.
  const auto whole_float = app::area_command_arg(
      "capture", "area", CallArgs::from_json({{"area", {10.0, 20, 300, 200}}}));
  // 10.0 is stored as a floating-point number, so it is refused although it is whole. Code that
  // builds arguments has to use integers for integer members.
  ASSERT_FALSE(whole_float);
  EXPECT_EQ(whole_float.error(),
            std::string(kAreaPrefix) + "invalid type: floating point `10.0`, expected i32");
  // Signed and unsigned integers are both fine wherever the value fits: the signed 4 is accepted
  // for the unsigned height, just like 3u for the width.
  const auto ints =
      app::area_command_arg("capture", "area", CallArgs::from_json({{"area", {-1, 2, 3u, 4}}}));
  ASSERT_TRUE(ints);
  EXPECT_EQ(ints.value(), (Area{-1, 2, 3, 4}));
}

}  // namespace
