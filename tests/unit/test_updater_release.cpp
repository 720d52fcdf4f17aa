#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/core/updater/endpoint.hpp"
#include "platform/core/updater/release_document.hpp"

namespace platform::updater {
namespace {

constexpr const char* kKey = "linux-x86_64";

TEST(UpdaterReleaseDocument, ReadsThePlatformEntryOrTheTopLevelPackage) {
  const auto with_platforms = read_release_document(R"({
      "version": "1.5.0", "notes": "Fixes", "pub_date": "2024-05-01T12:30:00.5+09:00",
      "url": "https://top/ignored.tar.gz", "signature": "top",
      "platforms": {"windows-x86_64": {"url": "https://w", "signature": "w"},
                    "linux-x86_64": {"url": "https://l/p.tar.gz", "signature": "c2ln"}}})",
                                                    kKey);
  ASSERT_TRUE(with_platforms) << with_platforms.failure().message();
  EXPECT_EQ(with_platforms->version_text, "1.5.0");
  EXPECT_EQ(with_platforms->notes, "Fixes");
  EXPECT_EQ(with_platforms->pub_date, "2024-05-01T12:30:00.5+09:00");
  EXPECT_EQ(with_platforms->url, "https://l/p.tar.gz");
  EXPECT_EQ(with_platforms->signature, "c2ln");

  const auto top_level = read_release_document(
      R"({"version": "v2.0.0-rc.1", "notes": null, "url": "https://t", "signature": "s"})", kKey);
  ASSERT_TRUE(top_level) << top_level.failure().message();
  EXPECT_EQ(top_level->version_text, "2.0.0-rc.1");
  EXPECT_EQ(top_level->notes, std::nullopt);
  EXPECT_EQ(top_level->pub_date, std::nullopt);
  EXPECT_EQ(top_level->url, "https://t");
}

TEST(UpdaterReleaseDocument, ReportsEachUnusableDocument) {
  struct Case {
    const char* name;
    const char* json;
    Error expected;
  };
  const std::vector<Case> cases = {
      {"not JSON", "<html>", Error::kInvalidDocument},
      {"empty", "", Error::kInvalidDocument},
      {"array", R"([{"version": "1.5.0"}])", Error::kInvalidDocument},
      {"no version", R"({"url": "https://u", "signature": "s"})", Error::kMissingVersion},
      {"version not text", R"({"version": 15, "url": "https://u", "signature": "s"})",
       Error::kInvalidVersion},
      {"version not semver", R"({"version": "1.5", "url": "https://u", "signature": "s"})",
       Error::kInvalidVersion},
      {"pub_date not a date",
       R"({"version": "1.5.0", "pub_date": "yesterday", "url": "https://u", "signature": "s"})",
       Error::kInvalidPubDate},
      {"pub_date without offset",
       R"({"version": "1.5.0", "pub_date": "2024-05-01T12:00:00", "url": "https://u",
           "signature": "s"})",
       Error::kInvalidPubDate},
      {"pub_date not text",
       R"({"version": "1.5.0", "pub_date": 1714564800, "url": "https://u", "signature": "s"})",
       Error::kInvalidPubDate},
      {"notes not text",
       R"({"version": "1.5.0", "notes": ["a"], "url": "https://u", "signature": "s"})",
       Error::kInvalidDocument},
      {"no entry for this target",
       R"({"version": "1.5.0", "platforms": {"windows-x86_64": {"url": "https://u",
           "signature": "s"}}, "url": "https://u", "signature": "s"})",
       Error::kNoTargetEntry},
      {"platforms not an object", R"({"version": "1.5.0", "platforms": []})",
       Error::kInvalidDocument},
      {"entry without url", R"({"version": "1.5.0", "platforms": {"linux-x86_64":
           {"signature": "s"}}})",
       Error::kMissingUrl},
      {"entry without signature", R"({"version": "1.5.0", "platforms": {"linux-x86_64":
           {"url": "https://u"}}})",
       Error::kMissingSignature},
      {"entry with empty signature", R"({"version": "1.5.0", "platforms": {"linux-x86_64":
           {"url": "https://u", "signature": ""}}})",
       Error::kMissingSignature},
      {"top level without url", R"({"version": "1.5.0", "signature": "s"})", Error::kMissingUrl},
      {"top level without signature", R"({"version": "1.5.0", "url": "https://u"})",
       Error::kMissingSignature},
      {"url not text", R"({"version": "1.5.0", "url": 1, "signature": "s"})",
       Error::kInvalidDocument},
  };
  for (const auto& c : cases) {
    const auto result = read_release_document(c.json, kKey);
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error(), c.expected) << c.name << ": " << result.failure().message();
  }
}

TEST(UpdaterReleaseDocument, ChecksDateAndTimeByTheCalendar) {
  for (const char* good : {"2024-02-29T00:00:00Z", "2000-02-29T23:59:59z", "2016-12-31T23:59:60Z",
                           "1999-01-01t00:00:00.123456-05:30", "2024-05-01T12:00:00+00:00"}) {
    EXPECT_TRUE(is_rfc3339_date_time(good)) << good;
  }
  for (const char* bad :
       {"2023-02-29T00:00:00Z", "1900-02-29T00:00:00Z", "2024-13-01T00:00:00Z",
        "2024-04-31T00:00:00Z", "2024-00-10T00:00:00Z", "2024-05-01T24:00:00Z",
        "2024-05-01T12:60:00Z", "2024-05-01T12:00:61Z", "2024-05-01 12:00:00Z",
        "2024-05-01T12:00:00.Z", "2024-05-01T12:00:00+9:00", "2024-05-01T12:00:00+24:00",
        "2024-05-01T12:00:00Z ", "2024-5-01T12:00:00Z", "2024-05-01", ""}) {
    EXPECT_FALSE(is_rfc3339_date_time(bad)) << bad;
  }
}

TEST(UpdaterEndpoint, FillsEveryPlaceholder) {
  const Target target{"linux", "x86_64"};
  EXPECT_EQ(fill_endpoint("https://u.example/update/{{target}}/{{arch}}/{{current_version}}",
                          target, "1.4.0"),
            "https://u.example/update/linux/x86_64/1.4.0");
  EXPECT_EQ(fill_endpoint("https://u/{{arch}}?a={{arch}}&v={{current_version}}", target, "1.4.0"),
            "https://u/x86_64?a=x86_64&v=1.4.0");
  EXPECT_EQ(target.platform_key(), "linux-x86_64");
}

TEST(UpdaterEndpoint, NamesOnlyTheProcessorsThatPackagesExistFor) {
  EXPECT_EQ(linux_target_for_machine("x86_64")->platform_key(), "linux-x86_64");
  EXPECT_EQ(linux_target_for_machine("aarch64")->platform_key(), "linux-aarch64");
  for (const char* machine : {"riscv64", "", "x86_64 "}) {
    EXPECT_EQ(linux_target_for_machine(machine).error(), Error::kUnsupportedTarget) << machine;
  }
  EXPECT_TRUE(host_target().ok() || host_target().error() == Error::kUnsupportedTarget);
}

TEST(UpdaterEndpoint, AdmitsHttpOnlyWhenAllowed) {
  struct Case {
    const char* url;
    std::optional<Error> release_build;  // allow_http false
    std::optional<Error> test_build;     // allow_http true
  };
  const std::vector<Case> cases = {
      {"https://update.example/p.tar.gz", std::nullopt, std::nullopt},
      {"HTTPS://update.example/p", std::nullopt, std::nullopt},
      {"http://127.0.0.1:8080/p", Error::kInsecureUrl, std::nullopt},
      {"file:///etc/passwd", Error::kInvalidUrl, Error::kInvalidUrl},
      {"ftp://update.example/p", Error::kInvalidUrl, Error::kInvalidUrl},
      {"/relative/p.tar.gz", Error::kInvalidUrl, Error::kInvalidUrl},
      {"https://", Error::kInvalidUrl, Error::kInvalidUrl},
      {"https://update.example/a b", Error::kInvalidUrl, Error::kInvalidUrl},
      {"", Error::kInvalidUrl, Error::kInvalidUrl},
  };
  for (const auto& c : cases) {
    for (bool allow_http : {false, true}) {
      const auto expected = allow_http ? c.test_build : c.release_build;
      const auto status = check_url(c.url, allow_http);
      if (expected) {
        ASSERT_FALSE(status.ok()) << c.url;
        EXPECT_EQ(status.error(), *expected) << c.url;
      } else {
        EXPECT_TRUE(status.ok()) << c.url << ": " << status.failure().message();
      }
    }
  }
}

// What a message may name of an address: no query, fragment or user information, where tokens go.
TEST(UpdaterEndpoint, MessagesNameAnAddressWithoutItsSecrets) {
  struct Case {
    const char* url;
    const char* shown;
  };
  for (const auto& c : {
           Case{"https://update.example/p.tar.gz", "https://update.example/p.tar.gz"},
           Case{"https://update.example/p.tar.gz?token=secret", "https://update.example/p.tar.gz"},
           Case{"https://update.example/p#token=secret", "https://update.example/p"},
           Case{"https://user:secret@update.example/p?x#y", "https://update.example/p"},
           Case{"https://user@update.example", "https://update.example"},
           Case{"https://update.example/a@b/p", "https://update.example/a@b/p"},
           Case{"not a url?token=secret", "not a url"},
       }) {
    EXPECT_EQ(url_for_messages(c.url), c.shown) << c.url;
  }
  const auto refused = check_url("http://user:secret@127.0.0.1/p?token=secret", false);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.failure().message().find("secret"), std::string::npos)
      << refused.failure().message();
}

}  // namespace
}  // namespace platform::updater
