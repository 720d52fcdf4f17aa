#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/updater/semver.hpp"

namespace platform::updater {
namespace {

TEST(UpdaterSemver, AcceptsWellFormedVersionsAndKeepsTheirParts) {
  const auto version = parse_version("1.20.3-rc.1.x-y+build.007");
  ASSERT_TRUE(version);
  EXPECT_EQ(version->major, 1u);
  EXPECT_EQ(version->minor, 20u);
  EXPECT_EQ(version->patch, 3u);
  EXPECT_EQ(version->pre_release, (std::vector<std::string>{"rc", "1", "x-y"}));
  EXPECT_EQ(version->build, "build.007");
  EXPECT_EQ(version->to_string(), "1.20.3-rc.1.x-y+build.007");
  EXPECT_TRUE(parse_version("0.0.0"));
  EXPECT_TRUE(parse_version("18446744073709551615.0.0"));
}

TEST(UpdaterSemver, RefusesMalformedVersions) {
  for (const char* text : {"",
                           "1",
                           "1.4",
                           "1.4.0.1",
                           "01.4.0",
                           "1.04.0",
                           "1.4.00",
                           "v1.4.0",
                           " 1.4.0",
                           "1.4.0 ",
                           "1.4.0-",
                           "1.4.0+",
                           "1.4.0-rc..1",
                           "1.4.0-01",
                           "1.4.0-rc_1",
                           "1.4.0+build..1",
                           "1.-4.0",
                           "a.b.c",
                           "18446744073709551616.0.0",
                           "1.4.0\n"}) {
    EXPECT_FALSE(parse_version(text)) << '"' << text << '"';
  }
}

TEST(UpdaterSemver, OrdersByPrecedence) {
  // Ascending, as the semver document lists them, with the numeric parts around them.
  const std::vector<std::string> ascending = {
      "0.9.99",     "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta",
      "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
      "1.0.0",      "1.0.1",        "1.4.0",         "1.10.0",
      "2.0.0",      "10.0.0",
  };
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    const auto lower = parse_version(ascending[i]);
    const auto higher = parse_version(ascending[i + 1]);
    ASSERT_TRUE(lower && higher) << ascending[i];
    EXPECT_TRUE(compare_precedence(*lower, *higher) < 0)
        << ascending[i] << " < " << ascending[i + 1];
    EXPECT_TRUE(compare_precedence(*higher, *lower) > 0)
        << ascending[i + 1] << " > " << ascending[i];
  }
}

TEST(UpdaterSemver, BuildMetadataDoesNotCountButLongNumbersDo) {
  EXPECT_TRUE(compare_precedence(*parse_version("1.4.0+a"), *parse_version("1.4.0+b")) == 0);
  EXPECT_FALSE(*parse_version("1.4.0+a") == *parse_version("1.4.0+b"));
  EXPECT_TRUE(compare_precedence(*parse_version("1.0.0-99999999999999999999999"),
                                 *parse_version("1.0.0-100000000000000000000000")) < 0);
}

}  // namespace
}  // namespace platform::updater
