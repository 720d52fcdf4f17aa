/*
 * Checks the URL parser and the percent-encoding helpers through fixed tables of inputs and
 * expected results. The parse table runs twice, once with links of the program's own scheme and
 * once with web addresses, because the two follow different rules for hosts, ports, backslashes
 * and empty paths. Each accepted row is also serialised and parsed again, which must give the same
 * text. The remaining tests cover refusal reasons, single components, origins, relative references
 * and the encode sets that the serialised forms rest on. The tests share no state, so they can run
 * in any order.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/url.hpp"

namespace {

using platform::EncodeSet;
using platform::HostKind;
using platform::Url;
using platform::UrlError;

// One input with its expected serialisation and parts. When href is null the remaining fields are
// not looked at.
struct ParseRow {
  // Surrounding spaces and control characters are dropped, and tabs and line breaks are removed
  // wherever they stand, so an input may be longer than its href.
  const char* input;
  const char* href;  // nullptr: not a URL
  const char* host;
  // Dot segments are already resolved, also when written as %2e. A web address has at least "/",
  // while a link of the program's scheme may have an empty path.
  const char* pathname;
  const char* search;
  const char* hash;
};

// googletest finds this through the namespace of ParseRow and prints the input in failure
// messages; without it the row would appear as raw bytes. It must stay in the same namespace as
// the type.
void PrintTo(const ParseRow& row, std::ostream* os) {
  *os << row.input;
}

// Carries no state. The class exists so that both instantiations below run the same test body.
class UrlParseTable : public testing::TestWithParam<ParseRow> {};

// A row with a null href passes when parsing fails, and any other row is compared part by part.
TEST_P(UrlParseTable, ParsesAndSerialises) {
  const ParseRow& row = GetParam();
  const auto url = Url::parse(row.input);
  if (row.href == nullptr) {
    // The message dereferences the result only when the expectation fails, which is when a URL is
    // present.
    EXPECT_FALSE(url) << "parsed as " << url->href();
    return;
  }
  // A fatal check, as the lines after it dereference the result.
  ASSERT_TRUE(url);
  EXPECT_EQ(url->href(), row.href);
  EXPECT_EQ(url->host(), row.host);
  EXPECT_EQ(url->pathname(), row.pathname);
  EXPECT_EQ(url->search(), row.search);
  EXPECT_EQ(url->hash(), row.hash);
  // A serialisation parses back to itself.
  const auto again = Url::parse(url->href());
  // Comparing the second href with the first, not with the table, shows that serialising is
  // stable: escapes such as %20 are not encoded a second time.
  ASSERT_TRUE(again);
  EXPECT_EQ(again->href(), url->href());
}

// Deep links of the program's scheme, as launches and pages hand them over.
INSTANTIATE_TEST_SUITE_P(
    DeepLinks, UrlParseTable,
    testing::Values(
        ParseRow{"tarova-didi://app/translate?x=1#top", "tarova-didi://app/translate?x=1#top",
                 "app", "/translate", "?x=1", "#top"},
        ParseRow{"tarova-didi://app", "tarova-didi://app", "app", "", "", ""},
        ParseRow{"TAROVA-DIDI://APP/X", "tarova-didi://APP/X", "APP", "/X", "", ""},
        ParseRow{"Tarova-Didi://app/a/../b/./c", "tarova-didi://app/b/c", "app", "/b/c", "", ""},
        ParseRow{"tarova-didi://app/a/%2e%2E/b", "tarova-didi://app/b", "app", "/b", "", ""},
        ParseRow{"tarova-didi://app/☃ x?☃ '#☃ `",
                 "tarova-didi://app/%E2%98%83%20x?%E2%98%83%20'#%E2%98%83%20%60", "app",
                 "/%E2%98%83%20x", "?%E2%98%83%20'", "#%E2%98%83%20%60"},
        ParseRow{"tarova-didi://app/{}^|\\", "tarova-didi://app/%7B%7D%5E|\\", "app",
                 "/%7B%7D%5E|\\", "", ""},
        ParseRow{"tarova-didi://app//evil.example", "tarova-didi://app//evil.example", "app",
                 "//evil.example", "", ""},
        ParseRow{"tarova-didi://u:p@app:99/x", "tarova-didi://u:p@app:99/x", "app:99", "/x", "",
                 ""},
        ParseRow{"tarova-didi://a%20b/x", "tarova-didi://a%20b/x", "a%20b", "/x", "", ""},
        ParseRow{"tarova-didi://ü/x", "tarova-didi://%C3%BC/x", "%C3%BC", "/x", "", ""},
        ParseRow{"tarova-didi://[::1]/x", "tarova-didi://[::1]/x", "[::1]", "/x", "", ""},
        ParseRow{"tarova-didi:///x", "tarova-didi:///x", "", "/x", "", ""},
        ParseRow{"tarova-didi:/.//x", "tarova-didi:/.//x", "", "//x", "", ""},
        ParseRow{"tarova-didi:javascript:alert(1)", "tarova-didi:javascript:alert(1)", "",
                 "javascript:alert(1)", "", ""},
        ParseRow{"tarova-didi:a b ?c", "tarova-didi:a b%20?c", "", "a b%20", "?c", ""},
        ParseRow{"  tar\tova-di\ndi://a\rpp/x \x01", "tarova-didi://app/x", "app", "/x", "", ""},
        ParseRow{"tarova-didi://a b/x", nullptr, "", "", "", ""},
        ParseRow{"tarova-didi://[::1/x", nullptr, "", "", "", ""},
        ParseRow{"tarova-didi://app:99999/x", nullptr, "", "", "", ""},
        ParseRow{"tarova-didi://u@/x", nullptr, "", "", "", ""},
        ParseRow{"tarova didi://app/x", nullptr, "", "", "", ""},
        ParseRow{"1tarova-didi://app", nullptr, "", "", "", ""},
        ParseRow{"app/x", nullptr, "", "", "", ""}, ParseRow{"", nullptr, "", "", "", ""}));

// The service's web addresses and what pages navigate to.
INSTANTIATE_TEST_SUITE_P(
    WebAddresses, UrlParseTable,
    testing::Values(
        ParseRow{"https://www.tarovadidi.com", "https://www.tarovadidi.com/", "www.tarovadidi.com",
                 "/", "", ""},
        ParseRow{"HTTPS://WWW.TarovaDidi.COM:443/A?B#C", "https://www.tarovadidi.com/A?B#C",
                 "www.tarovadidi.com", "/A", "?B", "#C"},
        ParseRow{"http://h:0080/", "http://h/", "h", "/", "", ""},
        ParseRow{"https://h:444/", "https://h:444/", "h:444", "/", "", ""},
        ParseRow{"https:\\\\h\\a\\b", "https://h/a/b", "h", "/a/b", "", ""},
        ParseRow{"https:h/x", "https://h/x", "h", "/x", "", ""},
        ParseRow{"https://www.tarovadidi.com@evil.example/",
                 "https://www.tarovadidi.com@evil.example/", "evil.example", "/", "", ""},
        ParseRow{"https://a@b@c/", "https://a%40b@c/", "c", "/", "", ""},
        ParseRow{"https://u:p:q@h/", "https://u:p%3Aq@h/", "h", "/", "", ""},
        ParseRow{"http://h/a?b c'd\"e#f g`h", "http://h/a?b%20c%27d%22e#f%20g%60h", "h", "/a",
                 "?b%20c%27d%22e", "#f%20g%60h"},
        ParseRow{"http://h/a/b/../../../..", "http://h/", "h", "/", "", ""},
        ParseRow{"http://h/%zz%41", "http://h/%zz%41", "h", "/%zz%41", "", ""},
        ParseRow{"http://h?#", "http://h/?#", "h", "/", "", ""},
        ParseRow{"https://%41%42.Example/", "https://ab.example/", "ab.example", "/", "", ""},
        ParseRow{"https://0x7f.1/", "https://127.0.0.1/", "127.0.0.1", "/", "", ""},
        ParseRow{"https://0177.0.0.1/", "https://127.0.0.1/", "127.0.0.1", "/", "", ""},
        ParseRow{"https://4294967295/", "https://255.255.255.255/", "255.255.255.255", "/", "", ""},
        ParseRow{"https://[0:0:0:0:0:0:0:1]:8080/", "https://[::1]:8080/", "[::1]:8080", "/", "",
                 ""},
        ParseRow{"https://[1:0:0:2::3:0]/", "https://[1::2:0:0:3:0]/", "[1::2:0:0:3:0]", "/", "",
                 ""},
        ParseRow{"https://[::ffff:1.2.3.4]/", "https://[::ffff:102:304]/", "[::ffff:102:304]", "/",
                 "", ""},
        ParseRow{"file://LOCALHOST/C|/x/../..", "file:///C:/", "", "/C:/", "", ""},
        ParseRow{"about:blank", "about:blank", "", "blank", "", ""},
        ParseRow{"https://", nullptr, "", "", "", ""},
        ParseRow{"https://exa mple/", nullptr, "", "", "", ""},
        ParseRow{"https://a%00b/", nullptr, "", "", "", ""},
        ParseRow{"https://a^b/", nullptr, "", "", "", ""},
        ParseRow{"https://4294967296/", nullptr, "", "", "", ""},
        ParseRow{"https://1.2.3.256/", nullptr, "", "", "", ""},
        ParseRow{"https://1..2/", nullptr, "", "", "", ""},
        ParseRow{"https://0xg.1/", nullptr, "", "", "", ""},
        ParseRow{"https://0xg/", "https://0xg/", "0xg", "/", "", ""},
        ParseRow{"https://a.09/", nullptr, "", "", "", ""},
        ParseRow{"https://[1:2:3:4:5:6:7:8:9]/", nullptr, "", "", "", ""},
        ParseRow{"https://[::1.2.3]/", nullptr, "", "", "", ""},
        ParseRow{"https://%5B::1%5D/", nullptr, "", "", "", ""},
        ParseRow{"http://h:65536/", nullptr, "", "", "", ""},
        ParseRow{"http://h:12a/", nullptr, "", "", "", ""}));

// 0xFF occurs nowhere in UTF-8. ED A0 80 would decode to U+D800, and C0 AF would decode to 0x2F in
// two bytes where one is enough. The parser refuses such input instead of replacing the bad bytes.
TEST(Url, RefusesInputThatIsNotUtf8) {
  EXPECT_FALSE(Url::parse("tarova-didi://app/\xff"));
  EXPECT_FALSE(Url::parse("tarova-didi://app/\xed\xa0\x80"));  // a surrogate
  EXPECT_FALSE(Url::parse("tarova-didi://app/\xc0\xaf"));      // an overlong "/"
}

// For a web address a non-ASCII host is refused, whether written directly, as escapes or in its
// "xn--" form in either case. The error differs from Invalid, so a caller can tell a host that is
// not supported from a malformed address. The same "ü" is accepted in the program's own scheme,
// where the host is merely percent-encoded.
TEST(Url, DomainsThatNeedIdnaAreRefusedAsUnsupported) {
  for (const char* input :
       {"https://ü.example/", "https://%C3%BC.example/", "https://XN--tda.example/"}) {
    const auto result = Url::parse_detailed(input);
    // std::get throws when the variant holds the other type, so the type is checked first and the
    // test stops if it is wrong.
    ASSERT_TRUE(std::holds_alternative<UrlError>(result)) << input;
    EXPECT_EQ(std::get<UrlError>(result), UrlError::UnsupportedHost) << input;
  }
  // Bytes that are no UTF-8 after decoding are no domain at all.
  const auto result = Url::parse_detailed("https://%FF.example/");
  // %FF decodes to a lone 0xFF byte, so this counts as malformed and not as a domain that needs
  // more support.
  ASSERT_TRUE(std::holds_alternative<UrlError>(result));
  EXPECT_EQ(std::get<UrlError>(result), UrlError::Invalid);
}

TEST(Url, ReportsComponentsSeparately) {
  // Uses an address with each component filled in. The pairs differ only in punctuation: scheme()
  // has no colon and protocol() has one, and query() and fragment() leave out the "?" and "#" that
  // search() and hash() include.
  const auto url = Url::parse("https://user:pw@[::1]:8443/p?q#f");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_EQ(url->protocol(), "https:");
  EXPECT_TRUE(url->is_special());
  EXPECT_EQ(url->username(), "user");
  EXPECT_EQ(url->password(), "pw");
  EXPECT_EQ(url->host_kind(), HostKind::Ipv6);
  EXPECT_EQ(url->hostname(), "[::1]");
  EXPECT_EQ(url->port(), 8443);
  EXPECT_EQ(url->query(), "q");
  EXPECT_EQ(url->fragment(), "f");

  const auto link = Url::parse("tarova-didi://app?#");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->host_kind(), HostKind::Opaque);
  EXPECT_EQ(link->query(), "");  // present but empty: search() is ""
  EXPECT_EQ(link->search(), "");
  // No "?" at all gives no query, in contrast to the empty one above. Code that needs to tell the
  // two apart has to use query(), since search() is "" for both.
  EXPECT_FALSE(Url::parse("tarova-didi://app")->query());
  // Two slashes open an authority even when nothing stands between them and the path, so the host
  // is Empty. Without the slashes there is no authority at all, and the kind is None.
  EXPECT_EQ(Url::parse("tarova-didi:///x")->host_kind(), HostKind::Empty);
  EXPECT_EQ(Url::parse("tarova-didi:x")->host_kind(), HostKind::None);
  // The text after the colon does not start with a slash, so the path is one opaque string and not
  // a list of segments.
  EXPECT_TRUE(Url::parse("tarova-didi:x")->has_opaque_path());
}

// An origin keeps scheme, host and a non-default port, and drops user info, path and query. A blob
// address takes the origin of the address inside it when that is a web address. The other schemes
// give the text "null", so two such URLs cannot be told apart by comparing origins.
TEST(Url, Origins) {
  struct Row {
    const char* input;
    const char* origin;
  };
  for (const Row& row : {
           Row{"https://www.tarovadidi.com/login?url=x", "https://www.tarovadidi.com"},
           Row{"https://www.tarovadidi.com:443/", "https://www.tarovadidi.com"},
           Row{"http://www.tarovadidi.com:8080/", "http://www.tarovadidi.com:8080"},
           Row{"https://u:p@h/", "https://h"},
           Row{"blob:https://h/id", "https://h"},
           Row{"blob:tarova-didi://app/id", "null"},
           Row{"tarova-didi://app/x", "null"},
           Row{"file:///x", "null"},
           Row{"data:text/plain,x", "null"},
       }) {
    const auto url = Url::parse(row.input);
    ASSERT_TRUE(url) << row.input;
    EXPECT_EQ(url->origin(), row.origin) << row.input;
  }
}

// Worked on the base path /a/b: "../c" drops "b", goes up from /a/ to / and gives /c. Extra ".."
// steps stop at the root, as the row ending in "/z" shows. An empty reference keeps the path and
// query but drops the fragment.
TEST(Url, ResolvesAgainstABase) {
  const auto web = Url::parse("https://www.tarovadidi.com/a/b?q#f");
  const auto link = Url::parse("tarova-didi://app/x/y");
  const auto opaque = Url::parse("tarova-didi:opaque?y");
  // The table below takes the addresses of the three parsed values, so all of them must exist
  // first.
  ASSERT_TRUE(web && link && opaque);
  struct Row {
    const char* input;
    const Url* base;
    const char* href;  // nullptr: fails
  };
  // "https:c" has the base's scheme and no slashes, so it is resolved as a relative path and
  // becomes /a/c. Backslashes count as slashes for web addresses, which makes the row starting
  // with two of them change the host. A base with an opaque path accepts a reference that is only
  // a fragment and refuses "x".
  for (const Row& row : {
           Row{"/image", &*web, "https://www.tarovadidi.com/image"},
           Row{"../c", &*web, "https://www.tarovadidi.com/c"},
           Row{"", &*web, "https://www.tarovadidi.com/a/b?q"},
           Row{"?z", &*web, "https://www.tarovadidi.com/a/b?z"},
           Row{"//evil.example/x", &*web, "https://evil.example/x"},
           Row{"\\\\evil.example\\x", &*web, "https://evil.example/x"},
           Row{"https:c", &*web, "https://www.tarovadidi.com/a/c"},
           Row{"../../../z", &*link, "tarova-didi://app/z"},
           Row{"#g", &*opaque, "tarova-didi:opaque?y#g"},
           Row{"x", &*opaque, nullptr},
       }) {
    const auto url = Url::parse(row.input, row.base);
    if (row.href == nullptr) {
      EXPECT_FALSE(url) << row.input;
    } else {
      ASSERT_TRUE(url) << row.input;
      EXPECT_EQ(url->href(), row.href) << row.input;
    }
  }
}

// Each row names bytes on both sides of a set's border, so both a missing and an extra member are
// caught.
TEST(PercentEncoding, EncodeSets) {
  struct Row {
    EncodeSet set;
    const char* encoded;  // bytes that the set encodes
    const char* kept;     // bytes that it leaves
  };
  // Query and SpecialQuery differ here only in the apostrophe. This is why the parse table expects
  // %27 in the query of a web address but a plain ' in a link of the program's scheme.
  for (const Row& row : {
           Row{EncodeSet::C0Control, "\x01\x1f\x7f", " \"#%<>?`{}"},
           Row{EncodeSet::Fragment, " \"<>`", "#?'{}^%"},
           Row{EncodeSet::Query, " \"#<>", "'`?{}^%"},
           Row{EncodeSet::SpecialQuery, " \"#<>'", "`?{}^%"},
           Row{EncodeSet::Path, " \"#<>?^`{}", "'|\\%/:@"},
           Row{EncodeSet::Userinfo, "/:;=@[\\]|", "$&+,%!"},
           Row{EncodeSet::Component, "$%&+,", "!'()*-._~"},
           Row{EncodeSet::Unreserved, " !\"#$%&'()*+,/:;=?@[\\]^`{|}", "-._~azAZ09"},
       }) {
    // The loop ends at the terminating NUL, so byte 0 is not covered here. The cast matters
    // because char may be signed, and a byte above 0x7F would turn into a negative number.
    for (const char* c = row.encoded; *c != '\0'; ++c) {
      EXPECT_TRUE(platform::in_encode_set(static_cast<unsigned char>(*c), row.set))
          << "byte " << int(*c) << " in set " << int(row.set);
    }
    for (const char* c = row.kept; *c != '\0'; ++c) {
      EXPECT_FALSE(platform::in_encode_set(static_cast<unsigned char>(*c), row.set))
          << "byte " << int(*c) << " in set " << int(row.set);
    }
    // The lowest and the highest byte outside ASCII must be encoded in each of the listed sets,
    // which is what keeps the results pure ASCII.
    EXPECT_TRUE(platform::in_encode_set(0x80, row.set));
    EXPECT_TRUE(platform::in_encode_set(0xFF, row.set));
  }
}

// With the strictest set "&" becomes %26 and "=" becomes %3D, so the text cannot end its own
// parameter or begin another. A space becomes %20 and not "+".
TEST(PercentEncoding, EncodesAFreeTextForOneQueryParameter) {
  EXPECT_EQ(platform::percent_encode("https://www.tarovadidi.com/image?a=1&b=2 c%",
                                     EncodeSet::Unreserved),
            "https%3A%2F%2Fwww.tarovadidi.com%2Fimage%3Fa%3D1%26b%3D2%20c%25");
  // Encoding works on bytes, so the one letter "ü" gives two escapes, C3 and BC.
  EXPECT_EQ(platform::percent_encode("ü-._~", EncodeSet::Unreserved), "%C3%BC-._~");
  // The length is passed explicitly because a string built from the literal alone would stop at
  // the NUL.
  EXPECT_EQ(platform::percent_encode(std::string("\0\xff", 2), EncodeSet::Unreserved), "%00%FF");
  EXPECT_EQ(platform::percent_encode("", EncodeSet::Unreserved), "");
}

// An escape counts only when two hex digits follow, in either case.
TEST(PercentEncoding, DecodesOnlyCompleteEscapes) {
  EXPECT_EQ(platform::percent_decode("%41%c3%BC"), "A\xc3\xbc");
  // "zz" are not hex digits, "%4%" has only one digit before the next sign, and the last "%" has
  // none. These stay as written and are not an error.
  EXPECT_EQ(platform::percent_decode("%zz%4%"), "%zz%4%");
  EXPECT_EQ(platform::percent_decode("a%2"), "a%2");
  EXPECT_EQ(platform::percent_decode("%00"), std::string("\0", 1));
  // The text contains reserved characters, a two-byte letter and a space. The round trip holds
  // because "%" is in the set too, so decoding touches only escapes that the encoder added.
  const std::string text = "https://h/?a=1&b=ü ~";
  EXPECT_EQ(platform::percent_decode(platform::percent_encode(text, EncodeSet::Unreserved)), text);
}

}  // namespace
