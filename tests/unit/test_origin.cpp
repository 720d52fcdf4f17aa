// The one reading of a URL's origin, on the URLs that URL parsers read differently. Each row keeps
// what the GLib and libcurl readers the program once used made of it, beside what is read now:
// where they part, a check built on one and a check built on the other decided differently.
#include <gtest/gtest.h>

#include "platform/origin.hpp"

namespace {

constexpr const char* kNone = "";

struct OddUrl {
  const char* url;
  const char* glib;  // g_uri_parse: scheme "://" host [":" port]
  const char* curl;  // curl_url: scheme|host|port|, "" where it refused the URL
  const char* ours;  // serialized origin_of_url, "" for none
};

const OddUrl kOddUrls[] = {
    // User information: the engine loads the host after the last "@".
    {"https://evil\\@trusted/", "https://trusted", "https|trusted|443|", kNone},
    {"https://user@h/", "https://h", "https|h|443|", kNone},
    {"https://trusted@evil/", "https://evil", "https|evil|443|", kNone},
    {"https://user:pass@h/", "https://h", "https|h|443|", kNone},
    {"https://h:8443@evil/", "https://evil", "https|evil|443|", kNone},
    {"https://evil#@trusted/", "https://evil", "https|evil|443|", "https://evil"},
    {"https://h/\\@evil", "https://h", "https|h|443|", kNone},
    // Ports.
    {"https://h:/", "https://h", "https|h|443|", kNone},
    {"https://h:000443/", "https://h", "https|h|443|", kNone},
    {"https://h:0443/", "https://h", "https|h|443|", "https://h"},
    {"https://h:0/", "https://h:0", "https|h|0|", "https://h:0"},
    {"https://h:65536/", kNone, kNone, kNone},
    {"https://h:+443/", kNone, kNone, kNone},
    {"https://h:443abc/", kNone, kNone, kNone},
    {"ws://h:80/", "ws://h:80", kNone, "ws://h"},
    // Hosts that are not written as they are reached.
    {"https://%65vil/", "https://evil", "https|evil|443|", kNone},
    {"https://trusted%2eevil/", "https://trusted.evil", "https|trusted.evil|443|", kNone},
    {"https://b\xC3\xBC"
     "cher.example/",
     "https://xn--bcher-kva.example",
     "https|b\xC3\xBC"
     "cher.example|443|",
     kNone},
    {"https://xn--bcher-kva.example/", "https://xn--bcher-kva.example",
     "https|xn--bcher-kva.example|443|", "https://xn--bcher-kva.example"},
    {"http://127.1/", "http://127.1", "http|127.0.0.1|80|", kNone},
    {"http://0x7f.0.0.1/", "http://0x7f.0.0.1", "http|127.0.0.1|80|", kNone},
    {"http://2130706433/", "http://2130706433", "http|127.0.0.1|80|", kNone},
    {"http://127.0.0.01/", "http://127.0.0.01", "http|127.0.0.1|80|", kNone},
    {"http://127.0.0.1./", "http://127.0.0.1.", "http|127.0.0.1.|80|", kNone},
    {"HTTPS://H.EXAMPLE/", "https://H.EXAMPLE", "https|h.example|443|", "https://h.example"},
    {"https://h./", "https://h.", "https|h.|443|", "https://h."},
    {"http://[::1]:8080/", "http://::1:8080", "http|[::1]|8080|", "http://[::1]:8080"},
    {"http://[::1]/", "http://::1", "http|[::1]|80|", "http://[::1]"},
    {"http://[::1/", kNone, kNone, kNone},
    {"https:///h", kNone, "https|h|443|", kNone},
    {"https:h", kNone, kNone, kNone},
    // Spaces and control characters, which some parsers drop and others keep.
    {"https://h path/", "https://h path", kNone, kNone},
    {" https://h/", kNone, kNone, kNone},
    {"https://tru\tsted/", "https://tru\tsted", kNone, kNone},
    {"https://tru\nsted/", "https://tru\nsted", kNone, kNone},
    // Schemes without an origin to read.
    {"file://host/share", "file://host", kNone, kNone},
    {"file:///etc/passwd", kNone, "file||0|", kNone},
    {"data:text/html,x", kNone, kNone, kNone},
    {"about:blank", kNone, kNone, kNone},
    {"javascript:alert(1)", kNone, kNone, kNone},
    {"javascript://h/%0Aalert(1)", "javascript://h", kNone, kNone},
    {"blob:https://h/uuid", kNone, kNone, kNone},
    // The program's own schemes, and the query or fragment that ends a host.
    {"app://localhost/index.html", "app://localhost", kNone, "app://localhost"},
    {"tarova-didi://app/path", "tarova-didi://app", kNone, "tarova-didi://app"},
    {"https://h?q", "https://h", "https|h|443|", "https://h"},
    {"https://h#f", "https://h", "https|h|443|", "https://h"},
};

TEST(OriginOfUrl, OddUrlsHaveOneReading) {
  for (const OddUrl& row : kOddUrls) {
    SCOPED_TRACE(row.url);
    const auto origin = platform::origin_of_url(row.url);
    EXPECT_EQ(platform::serialized_origin_of_url(row.url), row.ours)
        << "GLib read " << row.glib << ", curl " << row.curl;
    EXPECT_EQ(origin.has_value(), *row.ours != '\0');
    // Where there is one, it is what the checks that take a serialised origin read back.
    if (!origin) continue;
    const auto again = platform::parse_origin(row.ours);
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(platform::same_origin(*origin, *again));
    // The scope check reads the same origin.
    const auto scope = platform::parse_scope_url(row.url);
    ASSERT_TRUE(scope.has_value());
    EXPECT_TRUE(platform::same_origin(scope->origin, *origin));
  }
}

// Every reading is at compile time too, where the permission tables are built.
static_assert(!platform::origin_of_url("https://trusted@evil/"));
static_assert(platform::origin_of_url("https://h:0443/x")->port == 443);
static_assert(platform::origin_of_url("http://[::1]:8080/")->host == "[::1]");

}  // namespace
