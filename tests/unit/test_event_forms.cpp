/*
 * Checks the JSON text that events carry, in both directions. Writers turn an event record, a text
 * or a list of addresses into compact JSON, compared character by character. Readers take text
 * from outside and give nullopt for what they cannot use instead of throwing. One test sends
 * written payloads back through the readers, and the last checks the event names against the
 * platform's naming rule.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "events/event_forms.hpp"
#include "platform/core/admission.hpp"
#include "platform/deep_link.hpp"

namespace {

namespace ev = events;

TEST(EventPayloadWriteTest, TextEscapes) {
  struct Case {
    std::string text;
    std::string payload;
  };
  // Only quotation marks, backslashes and control characters below 0x20 are escaped; 0x7f, slashes
  // and text beyond ASCII pass unchanged. The byte 0xFF cannot occur in UTF-8 and becomes the
  // replacement character U+FFFD, which is EF BF BD. The row that starts with a zero byte gives
  // its length, as the string would otherwise end there and be empty.
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"", R"("")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"back\\slash", R"("back\\slash")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"a/b", R"("a/b")"},
      {"\xED\x95\x9C\xEA\xB8\x80", "\"\xED\x95\x9C\xEA\xB8\x80\""},  // Hangul, unescaped
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},                  // an emoji, unescaped
      {"bad \xFF byte", "\"bad \xEF\xBF\xBD byte\""},                // replaced, not thrown
      {"data:image/png;base64,", R"("data:image/png;base64,")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    EXPECT_EQ(ev::write_text_payload(c.text), c.payload);
  }
}

TEST(EventPayloadWriteTest, RecordsAreCompactWithKeysInRecordOrder) {
  EXPECT_EQ(ev::write_payload(ev::LoginEvent{true}), R"({"isLogin":true})");
  EXPECT_EQ(ev::write_payload(ev::AccountMenuSelectEvent{"logout"}), R"({"type":"logout"})");
  // The items stay one string that holds JSON, so their quotation marks are escaped and the
  // receiver has to parse them a second time.
  EXPECT_EQ(
      ev::write_payload(ev::WebsiteLanguageDataEvent{R"([{"label":"English","id":"en"}])", "en"}),
      R"({"items":"[{\"label\":\"English\",\"id\":\"en\"}]","selected":"en"})");
  EXPECT_EQ(
      ev::write_payload(ev::AccountDataEvent{"https://www.tarovadidi.com", "Kim", "k@example.com",
                                             "dark", false}),
      R"({"web":"https://www.tarovadidi.com","name":"Kim","email":"k@example.com","theme":"dark","isNew":false})");
  // The fields are given by position, so the button label comes before the body here as in the
  // payload.
  EXPECT_EQ(ev::write_payload(ev::ErrorDataEvent{"Title", "OK", ""}),
            R"({"title":"Title","button_label":"OK","body":""})");
  EXPECT_EQ(ev::write_payload(ev::LogClickEvent{"desktop", "sho.text"}),
            R"({"ksc":"desktop","area":"sho.text"})");
  EXPECT_EQ(ev::write_none_payload(), "null");
  // The quotation mark in the second entry shows that list entries are escaped like single texts.
  const std::vector<std::string> urls = {"tarova-didi://app/notice", "b\"c"};
  EXPECT_EQ(ev::write_url_list_payload(urls), R"(["tarova-didi://app/notice","b\"c"])");
  // An empty list is written as [], which differs from the null of an event without data.
  EXPECT_EQ(ev::write_url_list_payload({}), "[]");
}

TEST(EventPayloadReadTest, LoginEvent) {
  struct Case {
    std::string payload;
    std::optional<bool> is_login;  // none: the payload is ignored
  };
  // The flag may come under either spelling or as the only element of an array, but not under both
  // spellings at once. A repeated key refuses the payload even when it is unrelated, like x, or
  // nested in an ignored value, like a. Only JSON's own white space may surround the text, so a
  // form feed, a byte order mark or a comment refuses it. The rows with a zero byte give their
  // lengths, 16 + 1 = 17 and 17 + 17 = 34, so that the byte and what follows reach the reader.
  const Case cases[] = {
      {R"({"isLogin":true})", true},
      {R"({"is_login":true})", true},
      {R"([false])", false},
      {" \t\r\n{\"isLogin\":false} \n", false},
      {R"({"isLogin":true,"other":{"a":1,"a":2}})", std::nullopt},
      {R"({"isLogin":true,"is_login":true})", std::nullopt},
      {R"({"isLogin":true,"isLogin":false})", std::nullopt},
      {R"({"isLogin":true,"x":1,"x":2})", std::nullopt},
      {R"({"isLogin":"true"})", std::nullopt},
      {R"({"isLogin":1})", std::nullopt},
      {R"({"isLogin":null})", std::nullopt},
      {R"({"islogin":true})", std::nullopt},
      {R"({})", std::nullopt},
      {"null", std::nullopt},
      {"true", std::nullopt},
      {R"([true,false])", std::nullopt},
      {R"([])", std::nullopt},
      {R"({"isLogin":true} x)", std::nullopt},
      {R"({"isLogin":true}{})", std::nullopt},
      {"\f{\"isLogin\":true}", std::nullopt},
      {"\xEF\xBB\xBF{\"isLogin\":true}", std::nullopt},
      {"/*c*/{\"isLogin\":true}", std::nullopt},
      {std::string("{\"isLogin\":true}\0", 17), std::nullopt},
      {std::string("{\"isLogin\":true}\0{\"isLogin\":false}", 34), std::nullopt},
      {"{\"isLogin\":true,\"n\":\"\xFF\"}", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    const auto read = ev::read_login_event(c.payload);
    // Must be an ASSERT: once both agree on having a value, the expected one can be dereferenced
    // below.
    ASSERT_EQ(read.has_value(), c.is_login.has_value());
    if (read) {
      EXPECT_EQ(read->is_login, *c.is_login);
    }
  }
}

TEST(EventPayloadReadTest, ScrollEvent) {
  struct Case {
    const char* payload;
    bool usable;
    float x;
    float y;
  };
  // By name the order is free and unknown keys are ignored; as an array there must be exactly two
  // numbers, x first. One delta alone is not enough, and a number in quotation marks is not
  // converted.
  const Case cases[] = {
      {R"({"scroll_x":1.5,"scroll_y":-2})", true, 1.5f, -2.0f},
      {R"({"scroll_y":4,"scroll_x":3})", true, 3.0f, 4.0f},
      {R"({"scroll_x":0,"scroll_y":0,"extra":"x"})", true, 0.0f, 0.0f},
      {R"([3,-4])", true, 3.0f, -4.0f},
      {R"({"scroll_x":1e2,"scroll_y":0.1})", true, 100.0f, 0.1f},
      {R"({"scroll_x":1})", false, 0, 0},
      {R"({"scroll_x":"1","scroll_y":2})", false, 0, 0},
      {R"({"scroll_x":1,"scroll_y":2,"scroll_y":3})", false, 0, 0},
      {R"([1])", false, 0, 0},
      {R"([1,2,3])", false, 0, 0},
      {R"([1,null])", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    const auto read = ev::read_scroll_event(c.payload);
    ASSERT_EQ(read.has_value(), c.usable);
    if (!read) continue;
    // The comparison is exact, so 0.1 in the text must give the same 32-bit value as 0.1f.
    EXPECT_EQ(read->scroll_x, c.x);
    EXPECT_EQ(read->scroll_y, c.y);
  }
  // Beyond the range of a 32-bit float the delta becomes an infinity of its sign.
  const auto huge = ev::read_scroll_event(R"({"scroll_x":1e300,"scroll_y":-1e300})");
  ASSERT_TRUE(huge);
  // The largest 32-bit float is about 3.4e38, far below 1e300. Such a payload is still accepted,
  // so code that uses the deltas has to expect infinities.
  EXPECT_TRUE(std::isinf(huge->scroll_x) && huge->scroll_x > 0);
  EXPECT_TRUE(std::isinf(huge->scroll_y) && huge->scroll_y < 0);
}

TEST(EventPayloadReadTest, NavigationChangeAndUrlList) {
  // The reader checks the form and not the address: an empty text or one that is no address comes
  // through unchanged, and judging it is left to the caller.
  EXPECT_EQ(ev::read_navigation_change_event(R"({"url":""})")->url, "");
  EXPECT_EQ(ev::read_navigation_change_event(R"({"url":"not a url"})")->url, "not a url");
  EXPECT_EQ(ev::read_navigation_change_event(R"(["https://a.example/x"])")->url,
            "https://a.example/x");
  EXPECT_FALSE(ev::read_navigation_change_event(R"({"url":5})"));
  EXPECT_FALSE(ev::read_navigation_change_event(R"({"URL":"x"})"));
  // A bare string is refused, although the same text as the only element of an array is taken.
  EXPECT_FALSE(ev::read_navigation_change_event(R"("https://a.example")"));

  EXPECT_EQ(*ev::read_url_list(R"(["tarova-didi://app/a","x"])"),
            (std::vector<std::string>{"tarova-didi://app/a", "x"}));
  // An empty list is a result of its own and not the same as an unusable payload.
  EXPECT_TRUE(ev::read_url_list("[]")->empty());
  // One element that is not text refuses the whole list; the good ones are not kept.
  EXPECT_FALSE(ev::read_url_list(R"(["a",1])"));
  EXPECT_FALSE(ev::read_url_list(R"({"0":"a"})"));
  EXPECT_FALSE(ev::read_url_list(R"("a")"));
  EXPECT_FALSE(ev::read_url_list(R"(["a"] ])"));
}

TEST(EventPayloadReadTest, WhatIsWrittenReadsBack) {
  for (bool value : {true, false}) {
    EXPECT_EQ(ev::read_login_event(ev::write_payload(ev::LoginEvent{value}))->is_login, value);
  }
  // Covers both paths of the writer: Hangul goes out unescaped, while the quotation mark,
  // backslash and line break are escaped and must be decoded again.
  const std::vector<std::string> urls = {"tarova-didi://app/\xED\x95\x9C", "\"\\\n"};
  EXPECT_EQ(*ev::read_url_list(ev::write_url_list_payload(urls)), urls);
}

TEST(EventNamesTest, EveryNameOfTheProgramIsAValidName) {
  // This list is kept by hand, so a new event name is checked only once it is added here.
  const std::string_view names[] = {ev::kLoggedIn,
                                    ev::kAccountMenuSelect,
                                    ev::kNavigateUrl,
                                    ev::kTranslationReady,
                                    ev::kTextTranslationRequest,
                                    ev::kScreenCaptured,
                                    ev::kWebsiteLanguageSelect,
                                    ev::kWebsiteLanguageData,
                                    ev::kAccountData,
                                    ev::kErrorData,
                                    ev::kUpdating,
                                    ev::kWebsiteTranslationReady,
                                    ev::kLogClick,
                                    platform::kDeepLinkEvent,
                                    ev::kLoginChanged,
                                    ev::kNavigationChanged,
                                    ev::kScroll,
                                    ev::kWebsiteTitle,
                                    ev::kWebsiteTranslationUrlChanged,
                                    ev::kWebsiteTranslationLoad,
                                    ev::kWebsiteTranslationRequest,
                                    ev::kWebsiteTranslationProgress,
                                    ev::kWebsiteTranslationTranslated,
                                    ev::kWebsiteTranslationResponse,
                                    ev::kThemeSelect,
                                    ev::kThemeChanged};
  for (std::string_view name : names) {
    // The name is streamed into the failure because the loop itself would not say which one was
    // refused.
    EXPECT_TRUE(platform::is_valid_event_name(name)) << name;
  }
}

}  // namespace
