/*
 * Checks how a deep link travels from a command line to a page address. The first tests turn
 * arguments into one URL, turn that URL into a JSON array payload and read it back, and take from
 * a list of links the path to navigate to. The store tests then join these steps and add the rule
 * that a refused link leaves the previous one in place. The last group builds the web return
 * address and the login start URL that carries it. Most cases sit in tables where nullptr or
 * nullopt stands for a refusal.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/deep_link.hpp"

namespace {

using platform::Url;

const std::vector<std::string> kSchemes = {"tarova-didi"};
constexpr const char* kWeb = "https://www.tarovadidi.com";

// Each text must parse, because the result of the parse is dereferenced unchecked; pass only valid
// absolute URLs.
std::vector<Url> urls(std::initializer_list<const char*> texts) {
  std::vector<Url> out;
  for (const char* t : texts) out.push_back(*Url::parse(t));
  return out;
}

TEST(DeepLinkArgs, OnlyOneArgumentOfARegisteredSchemeCounts) {
  struct Row {
    std::vector<std::string> args;  // after the program's path
    const char* link;               // serialised deep link, nullptr: none
  };
  // A link counts only when it is the sole argument, so a valid link next to a flag or a second
  // link gives none. Surrounding whitespace is trimmed and the scheme is lower-cased, but a space
  // in the host or the lone byte 0xff, which is not valid UTF-8, refuses the link. The scheme must
  // match whole: one extra digit at its end is enough to fail.
  const std::vector<Row> rows = {
      {{"tarova-didi://app/docs"}, "tarova-didi://app/docs"},
      {{"TAROVA-DIDI://app/x"}, "tarova-didi://app/x"},
      {{"  tarova-didi://app/x?y#z\n"}, "tarova-didi://app/x?y#z"},
      {{"tarova-didi:opaque"}, "tarova-didi:opaque"},
      {{}, nullptr},
      {{"not a url"}, nullptr},
      {{""}, nullptr},
      {{"https://www.tarovadidi.com/x"}, nullptr},
      {{"tarova-didi2://app/x"}, nullptr},
      {{"tarova-didi://a b/"}, nullptr},
      {{"tarova-didi://app/\xff"}, nullptr},
      {{"tarova-didi://app/a", "tarova-didi://app/b"}, nullptr},
      {{"tarova-didi://app/a", "--flag"}, nullptr},
      {{"--flag", "tarova-didi://app/a"}, nullptr},
  };
  for (const Row& row : rows) {
    const auto link = platform::deep_link_from_args(row.args, kSchemes);
    const std::string shown = row.args.empty() ? "(none)" : row.args[0];
    if (row.link == nullptr) {
      EXPECT_FALSE(link) << shown;
    } else {
      // ASSERT rather than EXPECT, since the next line dereferences the link; a failure here ends
      // the test and leaves the later rows unchecked.
      ASSERT_TRUE(link) << shown;
      EXPECT_EQ(link->href(), row.link);
    }
  }
}

TEST(DeepLinkArgs, SchemesAreComparedAfterLowerCasing) {
  // Here the capitals are in the registered list and the argument is lower case, the reverse of
  // the table above. An empty list matches nothing.
  const std::vector<std::string> upper = {"Tarova-Didi"};
  const std::vector<std::string> args = {"tarova-didi://app/x"};
  EXPECT_TRUE(platform::deep_link_from_args(args, upper));
  EXPECT_FALSE(platform::deep_link_from_args(args, std::vector<std::string>{}));
}

TEST(DeepLinkPayload, AnnouncesTheSerialisedUrl) {
  // Parsing lower-cases the scheme and turns the space into %20 and the quotes into %22, so no raw
  // quote is left in the URL to clash with the JSON string around it.
  const auto link = Url::parse("TAROVA-DIDI://app/a b?q=\"1\"");
  ASSERT_TRUE(link);
  const std::string payload = platform::deep_link_payload(*link);
  EXPECT_EQ(payload, R"(["tarova-didi://app/a%20b?q=%221%22"])");
  const auto back = platform::parse_deep_link_payload(payload);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 1u);
  EXPECT_EQ(back->front(), *link);
}

TEST(DeepLinkPayload, IsReadStrictly) {
  struct Row {
    const char* payload;
    // An accepted empty array is V{}, which differs from nullopt: "[]" is a valid payload with no
    // links, while "null" is refused.
    std::optional<std::vector<const char*>> hrefs;  // none: refused
  };
  using V = std::vector<const char*>;
  const std::vector<Row> rows = {
      {R"([])", V{}},
      {" [ ] \n\t", V{}},
      {R"(["tarova-didi://app/a","tarova-didi://app/b"])",
       V{"tarova-didi://app/a", "tarova-didi://app/b"}},
      {R"(["https://www.tarovadidi.com/x"])", V{"https://www.tarovadidi.com/x"}},
      {R"(["tarova-didi://app/\u00fc"])", V{"tarova-didi://app/%C3%BC"}},
      {"", std::nullopt},
      {"null", std::nullopt},
      {R"("tarova-didi://app/a")", std::nullopt},
      {R"({"x":1})", std::nullopt},
      {R"([1])", std::nullopt},
      {R"(["tarova-didi://app/a", null])", std::nullopt},
      {R"([["tarova-didi://app/a"]])", std::nullopt},
      {R"([{"u":"tarova-didi://app/a"}])", std::nullopt},
      {R"(["a b"])", std::nullopt},
      {R"(["tarova-didi://app/a"] x)", std::nullopt},
      {R"(["tarova-didi://app/a"][])", std::nullopt},
      {R"(["tarova-didi://app/a",])", std::nullopt},
      {R"(["tarova-didi://app/a")", std::nullopt},
      {"[\"tarova-didi://app/\xff\"]", std::nullopt},
      {R"(["tarova-didi://app/a"] // comment)", std::nullopt},
  };
  for (const Row& row : rows) {
    const auto links = platform::parse_deep_link_payload(row.payload);
    if (!row.hrefs) {
      EXPECT_FALSE(links) << row.payload;
      continue;
    }
    ASSERT_TRUE(links) << row.payload;
    // The sizes must agree before the loop, which indexes both lists with the same i.
    ASSERT_EQ(links->size(), row.hrefs->size()) << row.payload;
    for (std::size_t i = 0; i < links->size(); ++i) EXPECT_EQ((*links)[i].href(), (*row.hrefs)[i]);
  }
}

TEST(DeepLinkPayload, HostileShapesAreRefusedWithoutHarm) {
  // Deep nesting must end in a refusal, not in exhausted stack. The second input has only 1001
  // brackets, far below the 64 KiB limit, so its length alone cannot be what refuses it.
  EXPECT_FALSE(platform::parse_deep_link_payload(std::string(200000, '[')));
  EXPECT_FALSE(platform::parse_deep_link_payload("[" + std::string(1000, '[')));
  // Well-formed JSON holding a valid URL, so only its size, a little over 70,000 bytes, is left to
  // refuse it.
  std::string huge = "[\"tarova-didi://app/" + std::string(70000, 'a') + "\"]";
  EXPECT_FALSE(platform::parse_deep_link_payload(huge));
}

TEST(DeepLinkPath, IsThePathOfTheFirstUrlWhenItIsAPlainPath) {
  struct Row {
    std::vector<const char*> links;
    const char* path;  // nullptr: nothing is navigated
  };
  // Query and fragment are dropped and the host is not compared. An empty path is a result of its
  // own, distinct from no path. Dot segments are resolved by then, so "/a/../b" gives "/b" and
  // "/.//evil.example" has the path "//evil.example". A path starting with "//" or "/\" is refused
  // because a browser resolving it against a web page would read the next part as a host. Opaque
  // paths such as "javascript:alert(1)" have no leading slash and are refused as well.
  const std::vector<Row> rows = {
      {{"tarova-didi://app/translate?x=1#top"}, "/translate"},
      {{"tarova-didi://app"}, ""},
      {{"tarova-didi://app/"}, "/"},
      {{"tarova-didi://app/docs"}, "/docs"},
      {{"tarova-didi://app/a", "tarova-didi://app/b"}, "/a"},
      {{"tarova-didi://app/a/../b"}, "/b"},
      {{"tarova-didi://app/%C3%BC x"}, "/%C3%BC%20x"},
      {{"tarova-didi://other.host/x"}, "/x"},
      {{"tarova-didi:/x"}, "/x"},
      {{}, nullptr},
      {{"tarova-didi://app//evil.example/x"}, nullptr},
      {{"tarova-didi://app/\\evil.example"}, nullptr},
      {{"tarova-didi:/.//evil.example"}, nullptr},
      {{"tarova-didi:javascript:alert(1)"}, nullptr},
      {{"tarova-didi:foo"}, nullptr},
  };
  for (const Row& row : rows) {
    std::vector<Url> links;
    for (const char* t : row.links) links.push_back(*Url::parse(t));
    const auto path = platform::deep_link_navigation_path(links);
    const std::string shown = row.links.empty() ? "(empty)" : row.links[0];
    if (row.path == nullptr) {
      EXPECT_FALSE(path) << shown << " gave " << path.value_or("");
    } else {
      ASSERT_TRUE(path) << shown;
      EXPECT_EQ(*path, row.path);
    }
  }
}

TEST(DeepLinkStore, KeepsTheLastLinkTakenFromACommandLine) {
  platform::DeepLinkStore store;
  EXPECT_FALSE(store.current());

  // Neither a foreign scheme nor a link with a second argument may fill the empty store.
  EXPECT_FALSE(store.record_from_args(std::vector<std::string>{"https://x.example/"}, kSchemes));
  EXPECT_FALSE(
      store.record_from_args(std::vector<std::string>{"tarova-didi://app/a", "b"}, kSchemes));
  EXPECT_FALSE(store.current());

  // Recording does two things: it stores the link and returns the payload that announces it, both
  // in the serialised, lower-case form.
  const auto payload =
      store.record_from_args(std::vector<std::string>{"TAROVA-DIDI://app/first"}, kSchemes);
  ASSERT_TRUE(payload);
  EXPECT_EQ(*payload, R"(["tarova-didi://app/first"])");
  ASSERT_TRUE(store.current());
  EXPECT_EQ(*store.current(), urls({"tarova-didi://app/first"}));

  store.record_from_args(std::vector<std::string>{"tarova-didi://app/second"}, kSchemes);
  EXPECT_EQ(*store.current(), urls({"tarova-didi://app/second"}));
  // Something that is not a deep link leaves the current one in place.
  store.record_from_args(std::vector<std::string>{"nothing"}, kSchemes);
  EXPECT_EQ(*store.current(), urls({"tarova-didi://app/second"}));
}

// One that the pages would refuse is dropped where it arrives, and the link before it stays; the
// largest that the pages take is kept.
TEST(DeepLinkStore, ALinkLongerThanThePagesTakeIsDroppedAndSaid) {
  platform::DeepLinkStore store;
  ASSERT_TRUE(store.record_from_args(std::vector<std::string>{"tarova-didi://app/a"}, kSchemes));
  const std::string head = "tarova-didi://app/";
  const std::string overhead = R"([""])";
  // The limit applies to the payload, not to the URL alone. With 18 bytes of head and 4 of
  // brackets and quotes, 65,514 x's bring the payload to exactly 65,536 bytes.
  const std::string longest = head + std::string(64 * 1024 - head.size() - overhead.size(), 'x');

  // Capturing spans both refused calls, so one string holds both messages.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(store.record_from_args(std::vector<std::string>{longest + "x"}, kSchemes));
  EXPECT_FALSE(
      store.record_from_args(std::vector<std::string>{head + std::string(120'000, 'y')}, kSchemes));
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(*store.current(), urls({"tarova-didi://app/a"}));
  // The message gives the payload size: 65,537 for one byte too many, and 18 + 120,000 + 4 =
  // 120,022 for the second link.
  for (std::size_t bytes : {std::size_t{64 * 1024 + 1}, head.size() + 120'000 + overhead.size()})
    EXPECT_NE(said.find("deep link dropped: " + std::to_string(bytes) + " bytes"),
              std::string::npos)
        << said;

  // Exactly 64 KiB is accepted by the store and by the payload parser, so the two limits agree; if
  // they drifted apart, a stored link could be announced and then refused.
  const auto kept = store.record_from_args(std::vector<std::string>{longest}, kSchemes);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->size(), 64u * 1024u);
  EXPECT_TRUE(platform::parse_deep_link_payload(*kept));
}

TEST(DeepLinkStore, CanBeReadWhileAnotherThreadReplacesIt) {
  platform::DeepLinkStore store;
  std::thread writer([&] {
    for (int i = 0; i < 500; ++i)
      store.replace(*Url::parse("tarova-didi://app/" + std::to_string(i)));
  });
  for (int i = 0; i < 500; ++i) {
    // The reader may run before the first replace, so an empty store is allowed here. Once filled,
    // it must show exactly one link, never a list caught halfway through a replacement.
    if (const auto links = store.current()) {
      ASSERT_EQ(links->size(), 1u);
    }
  }
  // Joining first makes the final value certain: the last i is 499.
  writer.join();
  EXPECT_EQ(store.current()->front().pathname(), "/499");
}

struct ReturnRow {
  // Also becomes the suffix of the generated test's name, so it must be unique and made of
  // letters, digits or underscores.
  const char* name;
  std::optional<std::vector<const char*>> links;
  const char* return_url;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// ReturnRow.
void PrintTo(const ReturnRow& row, std::ostream* os) {
  *os << row.name;
}

class MainReturnUrl : public testing::TestWithParam<ReturnRow> {};

TEST_P(MainReturnUrl, ChoosesThePageToReturnTo) {
  const ReturnRow& row = GetParam();
  std::optional<std::vector<Url>> links;
  if (row.links) {
    links.emplace();
    for (const char* t : *row.links) links->push_back(*Url::parse(t));
  }
  const std::string target = platform::main_return_url(kWeb, links);
  EXPECT_EQ(target, row.return_url);
  // The start URL carries it, encoded, behind the login page, and gives it back decoded.
  const std::string start = platform::main_start_url(kWeb, links);
  const std::string prefix = std::string(kWeb) + "/login?url=";
  ASSERT_EQ(start.substr(0, prefix.size()), prefix);
  const std::string encoded = start.substr(prefix.size());
  // A raw "&" or "#" would end the url parameter early and cut the return address short.
  EXPECT_EQ(encoded.find_first_of("/:?=&# "), std::string::npos) << encoded;
  EXPECT_EQ(platform::percent_decode(encoded), target);
  const auto parsed = Url::parse(start);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->origin(), kWeb);
}

using V = std::vector<const char*>;
// Whatever follows "://app" is appended to the web origin, and only a slash, "?", "#" or the end
// may come next. Otherwise the text could change the host: "@evil.example/x" would turn the origin
// into user info in front of another host, and ".evil.example" would extend the host name. After a
// slash an "@" is plain path and is kept. A second "://app" cuts the text, which leaves
// "/a?next=tarova-didi". Refused links fall back to the bare origin.
INSTANTIATE_TEST_SUITE_P(
    Table, MainReturnUrl,
    testing::Values(
        ReturnRow{"NoDeepLink", std::nullopt, kWeb}, ReturnRow{"EmptyList", V{}, kWeb},
        ReturnRow{"EndsWithApp", V{"tarova-didi://app"}, kWeb},
        ReturnRow{"Path", V{"tarova-didi://app/image"}, "https://www.tarovadidi.com/image"},
        ReturnRow{"PathWithQuery", V{"tarova-didi://app/translate?sl=ko&tl=en"},
                  "https://www.tarovadidi.com/translate?sl=ko&tl=en"},
        ReturnRow{"QueryOnly", V{"tarova-didi://app?x=1"}, "https://www.tarovadidi.com?x=1"},
        ReturnRow{"FragmentOnly", V{"tarova-didi://app#top"}, "https://www.tarovadidi.com#top"},
        ReturnRow{"OnlyTheFirstLink", V{"tarova-didi://app/a", "tarova-didi://app/b"},
                  "https://www.tarovadidi.com/a"},
        ReturnRow{"UpToASecondMarker", V{"tarova-didi://app/a?next=tarova-didi://app/b"},
                  "https://www.tarovadidi.com/a?next=tarova-didi"},
        ReturnRow{"NoMarker", V{"tarova-didi://other/x"}, kWeb},
        ReturnRow{"SchemeOnlyMarker", V{"tarova-didi:app/x"}, kWeb},
        ReturnRow{"LetterAfterMarker", V{"tarova-didi://apps/x"}, kWeb},
        ReturnRow{"HostAfterMarker", V{"tarova-didi://app.evil.example/x"}, kWeb},
        ReturnRow{"UserinfoAfterMarker", V{"tarova-didi://app@evil.example/x"}, kWeb},
        ReturnRow{"PortAfterMarker", V{"tarova-didi://app:8080/x"}, kWeb},
        ReturnRow{"DoubleSlash", V{"tarova-didi://app//evil.example/x"}, kWeb},
        ReturnRow{"SlashBackslash", V{"tarova-didi://app/\\evil.example"}, kWeb},
        ReturnRow{"CredentialsInPath", V{"tarova-didi://app/@evil.example"},
                  "https://www.tarovadidi.com/@evil.example"}),
    [](const testing::TestParamInfo<ReturnRow>& info) { return info.param.name; });

TEST(MainStartUrl, EncodesTheReturnAddressWithTheUnreservedSet) {
  EXPECT_EQ(platform::main_start_url(kWeb, std::nullopt),
            "https://www.tarovadidi.com/login?url=https%3A%2F%2Fwww.tarovadidi.com");
  EXPECT_EQ(platform::main_start_url(kWeb, urls({"tarova-didi://app/translate?sl=ko&tl=en"})),
            "https://www.tarovadidi.com/login?url="
            "https%3A%2F%2Fwww.tarovadidi.com%2Ftranslate%3Fsl%3Dko%26tl%3Den");
  // The link is already percent-encoded when it is encoded again: the space becomes %20 and then
  // %2520, and %2F becomes %252F. One decoding therefore restores the link's own spelling. The
  // characters ~ _ . - pass unchanged.
  EXPECT_EQ(platform::main_start_url(kWeb, urls({"tarova-didi://app/a b~_.-%2F"})),
            "https://www.tarovadidi.com/login?url="
            "https%3A%2F%2Fwww.tarovadidi.com%2Fa%2520b~_.-%252F");
}

TEST(MainStartUrl, ChecksAgainstTheOriginItIsGiven) {
  const char* local = "http://127.0.0.1:8443";
  EXPECT_EQ(platform::main_return_url(local, urls({"tarova-didi://app/x"})),
            "http://127.0.0.1:8443/x");
  EXPECT_EQ(platform::main_return_url(local, urls({"tarova-didi://app:1/x"})), local);
}

}  // namespace
