#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/updater/updater_test_support.hpp"
#include "platform/core/updater/http_client.hpp"
#include "platform/core/updater/updater.hpp"

namespace platform::updater {
namespace {

namespace fs = std::filesystem;
using updater_test::Bytes;
using updater_test::LoopbackServer;
using updater_test::TestKey;

constexpr const char* kEndpointPath = "/update/linux/x86_64/1.4.0";

std::string document(const std::string& version, const std::string& url,
                     const std::string& signature) {
  return nlohmann::json{{"version", version},
                        {"notes", "What is new"},
                        {"pub_date", "2024-05-01T12:00:00Z"},
                        {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", signature}}}}}}
      .dump();
}

// Splits the bytes into `count` pieces for the server to send one by one.
std::vector<std::string> pieces_of(const Bytes& bytes, std::size_t count) {
  std::vector<std::string> pieces;
  const std::size_t size = (bytes.size() + count - 1) / count;
  for (std::size_t at = 0; at < bytes.size(); at += size) {
    pieces.emplace_back(bytes.begin() + at, bytes.begin() + std::min(bytes.size(), at + size));
  }
  return pieces;
}

// A loopback update host offering 1.5.0 to an installed 1.4.0.
struct Service {
  LoopbackServer server;
  TestKey key;
  updater_test::TempDir dir;
  fs::path prefix = dir.path() / "prefix";
  Bytes package = updater_test::make_tar_gz(updater_test::package_members("1.5.0"));

  Service() {
    updater_test::make_installed_prefix(prefix, "1.4.0");
    offer(document("1.5.0", server.url("/pkg"), key.signature_setting(package)));
    serve_package(1);
  }

  void offer(const std::string& body, int status = 200) {
    server.route(kEndpointPath, updater_test::body_response(body, status));
  }

  void serve_package(std::size_t pieces, bool send_length = true) {
    LoopbackServer::Response response;
    response.pieces = pieces_of(package, pieces);
    response.send_length = send_length;
    response.content_type = "application/gzip";
    server.route("/pkg", response);
  }

  UpdaterSettings settings() const {
    UpdaterSettings s;
    s.endpoints = {server.url("/update/{{target}}/{{arch}}/{{current_version}}")};
    s.pubkey = key.pubkey_setting();
    s.current_version = "1.4.0";
    s.target = Target{"linux", "x86_64"};
    s.install_prefix = prefix;
    s.allow_http = true;  // the loopback server speaks plain HTTP
    s.version_check = updater_test::version_check();
    return s;
  }

  std::string current() const { return fs::read_symlink(prefix / "current").string(); }
};

struct Recorded {
  int started = 0;
  std::optional<std::uint64_t> content_length;
  std::uint64_t chunk_total = 0;
  std::vector<std::optional<std::uint64_t>> totals;
  int finished = 0;

  DownloadObserver observer() {
    return {[this](std::optional<std::uint64_t> length) {
              ++started;
              content_length = length;
            },
            [this](std::size_t chunk, std::uint64_t, std::optional<std::uint64_t> total) {
              chunk_total += chunk;
              totals.push_back(total);
            },
            [this] { ++finished; }};
  }
};

TEST(UpdaterService, ChecksTheFilledEndpointAndOffersTheNewerVersion) {
  Service s;
  UpdaterSettings settings = s.settings();
  settings.user_agent = "example-app/1.4.0";
  Updater updater(settings);
  const auto checked = updater.check();
  ASSERT_TRUE(checked) << checked.failure().message();
  ASSERT_TRUE(checked->has_value());
  const auto& handle = **checked;
  EXPECT_EQ(handle.release.version_text, "1.5.0");
  EXPECT_EQ(handle.current_version, "1.4.0");
  EXPECT_EQ(handle.release.notes, "What is new");
  EXPECT_EQ(handle.release.pub_date, "2024-05-01T12:00:00Z");
  EXPECT_EQ(handle.release.url, s.server.url("/pkg"));
  EXPECT_EQ(s.server.requested_paths(), std::vector<std::string>{kEndpointPath});
  // The program's own User-Agent, as it handed it in.
  EXPECT_EQ(s.server.requested_user_agents(), std::vector<std::string>{"example-app/1.4.0"});
  EXPECT_TRUE(updater.handle(handle.id).has_value());

  // Every page probes for updates; the same release keeps its one handle.
  const auto again = updater.check();
  ASSERT_TRUE(again && again->has_value());
  EXPECT_EQ((*again)->id, handle.id);
}

TEST(UpdaterService, CheckAnswersNoUpdateOrAnErrorForEachAnswer) {
  struct Case {
    const char* name;
    std::string body;
    int status;
    std::optional<Error> expected;  // nullopt: no update
  };
  const std::string url = "http://127.0.0.1:1/pkg";
  const std::vector<Case> cases = {
      {"no content", "", 204, std::nullopt},
      {"same version", document("1.4.0", url, "c2ln"), 200, std::nullopt},
      {"lower version", document("1.3.9", url, "c2ln"), 200, std::nullopt},
      {"pre-release of the running version", document("1.4.0-rc.2", url, "c2ln"), 200,
       std::nullopt},
      {"server error", "{}", 500, Error::kHttpStatus},
      {"not found", "nothing", 404, Error::kHttpStatus},
      {"not JSON", "<html></html>", 200, Error::kInvalidDocument},
      {"no entry for linux",
       R"({"version": "1.5.0", "platforms": {"darwin-aarch64": {"url": "https://u",
           "signature": "s"}}})",
       200, Error::kNoTargetEntry},
      {"invalid pub_date",
       R"({"version": "1.5.0", "pub_date": "2024-02-30T00:00:00Z", "url": "https://u",
           "signature": "s"})",
       200, Error::kInvalidPubDate},
      {"no signature", R"({"version": "1.5.0", "url": "https://u"})", 200,
       Error::kMissingSignature},
      {"package url of another scheme", document("1.5.0", "file:///tmp/p.tar.gz", "c2ln"), 200,
       Error::kInvalidUrl},
      {"document too large", std::string(2 << 20, ' ') + "{}", 200, Error::kResponseTooLarge},
  };
  for (const auto& c : cases) {
    Service s;
    s.offer(c.body, c.status);
    Updater updater(s.settings());
    const auto checked = updater.check();
    if (c.expected) {
      ASSERT_FALSE(checked.ok()) << c.name;
      EXPECT_EQ(checked.error(), *c.expected) << c.name << ": " << checked.failure().message();
    } else {
      ASSERT_TRUE(checked.ok()) << c.name << ": " << checked.failure().message();
      EXPECT_FALSE(checked->has_value()) << c.name;
    }
  }
}

// A build made without a key (or with one that does not parse) could verify no package: it offers
// nothing, says why once, and still asks the host, whose failure the pages' network notice needs.
TEST(UpdaterService, ABuildThatCannotVerifyAPackageOffersNoUpdate) {
  for (const char* pubkey : {"", "bm90IGEga2V5"}) {
    SCOPED_TRACE(pubkey);
    Service s;
    auto settings = s.settings();
    settings.pubkey = pubkey;
    std::vector<std::string> told;
    settings.report = [&told](std::string_view why) { told.emplace_back(why); };
    Updater updater(settings);
    EXPECT_FALSE(updater.can_verify());
    for (int i = 0; i < 2; ++i) {
      const auto checked = updater.check();
      ASSERT_TRUE(checked) << checked.failure().message();
      EXPECT_FALSE(checked->has_value());
    }
    EXPECT_EQ(s.server.requested_paths(), (std::vector<std::string>{kEndpointPath, kEndpointPath}));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("no update key"), std::string::npos) << told[0];

    settings.endpoints = {"http://127.0.0.1:1/update"};
    EXPECT_EQ(Updater(settings).check().error(), Error::kNetwork);
  }
  Service s;
  auto settings = s.settings();
  int told = 0;
  settings.report = [&told](std::string_view) { ++told; };
  Updater with_key(settings);
  EXPECT_TRUE(with_key.can_verify());
  const auto checked = with_key.check();
  ASSERT_TRUE(checked && checked->has_value());
  EXPECT_EQ(told, 0);
}

TEST(UpdaterService, ReleaseBuildsRefusePlainHttpBeforeSendingAnything) {
  Service s;
  auto settings = s.settings();
  settings.allow_http = false;
  Updater updater(settings);
  EXPECT_EQ(updater.check().error(), Error::kInsecureUrl);

  HttpOptions options;
  options.allow_http = false;
  EXPECT_EQ(http_download(s.server.url("/pkg"), options, {}).error(), Error::kInsecureUrl);
  EXPECT_TRUE(s.server.requested_paths().empty());
}

TEST(UpdaterService, CheckFallsBackToTheNextEndpointAndNeedsOne) {
  Service s;
  auto settings = s.settings();
  settings.endpoints.insert(settings.endpoints.begin(), "http://127.0.0.1:1/update/{{arch}}");
  const auto checked = Updater(settings).check();
  ASSERT_TRUE(checked) << checked.failure().message();
  EXPECT_TRUE(checked->has_value());

  settings.endpoints.clear();
  EXPECT_EQ(Updater(settings).check().error(), Error::kNoEndpoint);
  settings.endpoints = {"http://127.0.0.1:1/update"};
  EXPECT_EQ(Updater(settings).check().error(), Error::kNetwork);
}

TEST(UpdaterService, DownloadsInstallsAndReportsProgressWithOrWithoutALength) {
  for (bool send_length : {true, false}) {
    Service s;
    s.serve_package(4, send_length);
    Updater updater(s.settings());
    const auto checked = updater.check();
    ASSERT_TRUE(checked && checked->has_value());

    Recorded recorded;
    DownloadRequest request;
    request.handle = (*checked)->id;
    request.observer = recorded.observer();
    const auto status = updater.download_and_install(request);
    ASSERT_TRUE(status.ok()) << status.failure().message();
    EXPECT_EQ(s.current(), "1.5.0");
    EXPECT_EQ(recorded.started, 1);
    EXPECT_EQ(recorded.finished, 1);
    EXPECT_EQ(recorded.chunk_total, s.package.size());
    ASSERT_FALSE(recorded.totals.empty());
    if (send_length) {
      EXPECT_EQ(recorded.content_length, s.package.size());
      EXPECT_EQ(recorded.totals.back(), s.package.size());
    } else {
      EXPECT_EQ(recorded.content_length, std::nullopt);
      EXPECT_EQ(recorded.totals.back(), std::nullopt);
    }
  }
}

TEST(UpdaterService, AHandleSurvivesAFailedDownload) {
  Service s;
  s.server.route("/pkg", updater_test::body_response("gone", 503));
  Updater updater(s.settings());
  const auto checked = updater.check();
  ASSERT_TRUE(checked && checked->has_value());
  DownloadRequest request;
  request.handle = (*checked)->id;

  EXPECT_EQ(updater.download_and_install(request).error(), Error::kHttpStatus);
  EXPECT_EQ(s.current(), "1.4.0");

  s.serve_package(2);
  const auto retried = updater.download_and_install(request);
  ASSERT_TRUE(retried.ok()) << retried.failure().message();
  EXPECT_EQ(s.current(), "1.5.0");
  EXPECT_EQ(s.server.requested_paths(), (std::vector<std::string>{kEndpointPath, "/pkg", "/pkg"}));

  request.handle = 999;
  EXPECT_EQ(updater.download_and_install(request).error(), Error::kUnknownHandle);
}

TEST(UpdaterService, RefusesAPackageSignedWithAnotherKey) {
  Service s;
  const TestKey other;
  s.offer(document("1.5.0", s.server.url("/pkg"), other.signature_setting(s.package)));
  auto settings = s.settings();
  std::vector<std::string> told;
  settings.report = [&told](std::string_view why) { told.emplace_back(why); };
  Updater updater(settings);
  const auto checked = updater.check();
  ASSERT_TRUE(checked && checked->has_value());
  DownloadRequest request;
  request.handle = (*checked)->id;
  EXPECT_EQ(updater.download_and_install(request).error(), Error::kKeyIdMismatch);
  ASSERT_EQ(told.size(), 1u) << "the failed check is reported, naming the package and why";
  EXPECT_NE(told[0].find("1.5.0"), std::string::npos) << told[0];
  EXPECT_NE(told[0].find("signed with a different key"), std::string::npos) << told[0];
  EXPECT_EQ(s.current(), "1.4.0");
  EXPECT_EQ(updater_test::folder_names(s.prefix), (std::vector<std::string>{"1.4.0", "current"}));
}

// Each package refused for what it holds is reported once, with why, naming its address without
// the query and fragment that may carry a token; a failed transfer is no refusal and reports
// nothing.
TEST(UpdaterService, ARefusedPackageIsReportedOnceWithoutTheSecretsOfItsAddress) {
  const TestKey other;
  struct Case {
    const char* name;
    std::vector<updater_test::Member> members;  // empty: the good package
    bool other_key;
    int status;
    std::optional<Error> error;
    const char* told;  // nullptr: nothing told
  };
  auto no_program = updater_test::package_members("1.5.0");
  std::erase_if(no_program, [](const auto& m) { return m.name == "./bin/tarova-didi"; });
  auto unsafe = updater_test::package_members("1.5.0");
  unsafe.push_back({"../escaped", updater_test::Member::Kind::kFile, "x", 0644, ""});
  const std::vector<Case> cases = {
      {"signed with another key",
       {},
       true,
       200,
       Error::kKeyIdMismatch,
       " failed its signature check: the package was signed with a different key"},
      {"no program", no_program, false, 200, Error::kProgramCheckFailed,
       " was refused: the package's program is missing or does not start: bin/tarova-didi is "
       "missing"},
      {"an unsafe member", unsafe, false, 200, Error::kUnsafeArchiveMember,
       " was refused: the update package holds a member that is not allowed: ../escaped"},
      {"a transfer that fails", {}, false, 503, Error::kHttpStatus, nullptr},
      {"a good package", {}, false, 200, std::nullopt, nullptr},
  };
  for (const auto& c : cases) {
    Service s;
    if (!c.members.empty()) s.package = updater_test::make_tar_gz(c.members);
    const std::string address = s.server.url("/pkg?token=secret");
    const auto& key = c.other_key ? other : s.key;
    s.offer(document("1.5.0", address + "#part", key.signature_setting(s.package)));
    LoopbackServer::Response response;
    response.pieces = pieces_of(s.package, 1);
    response.status = c.status;
    s.server.route("/pkg?token=secret", response);
    auto settings = s.settings();
    std::vector<std::string> told;
    settings.report = [&told](std::string_view why) { told.emplace_back(why); };
    Updater updater(settings);
    const auto checked = updater.check();
    ASSERT_TRUE(checked && checked->has_value()) << c.name;
    DownloadRequest request;
    request.handle = (*checked)->id;
    const auto status = updater.download_and_install(request);
    if (c.error) {
      ASSERT_FALSE(status.ok()) << c.name;
      EXPECT_EQ(status.error(), *c.error) << c.name << ": " << status.failure().message();
      EXPECT_EQ(s.current(), "1.4.0") << c.name;
    } else {
      EXPECT_TRUE(status.ok()) << c.name << ": " << status.failure().message();
    }
    if (c.told == nullptr) {
      EXPECT_EQ(told, std::vector<std::string>{}) << c.name;
      continue;
    }
    const std::string expected =
        "updater: the package of 1.5.0 from " + s.server.url("/pkg") + c.told;
    EXPECT_EQ(told, std::vector<std::string>{expected}) << c.name;
  }
}

TEST(UpdaterService, DoesNotDownloadIntoAPlaceThatIsNotAnInstall) {
  Service s;
  auto settings = s.settings();
  settings.install_prefix = s.dir.path() / "elsewhere";
  Updater updater(settings);
  const auto checked = updater.check();
  ASSERT_TRUE(checked && checked->has_value());
  DownloadRequest request;
  request.handle = (*checked)->id;
  EXPECT_EQ(updater.download_and_install(request).error(), Error::kPrefixNotWritable);
  EXPECT_EQ(s.server.requested_paths(), std::vector<std::string>{kEndpointPath});
}

TEST(UpdaterService, ACancelledDownloadInstallsNothing) {
  Service s;
  LoopbackServer::Response slow;
  slow.pieces = pieces_of(s.package, 20);
  slow.pause = std::chrono::milliseconds(200);
  s.server.route("/pkg", slow);
  Updater updater(s.settings());
  const auto checked = updater.check();
  ASSERT_TRUE(checked && checked->has_value());

  std::atomic<bool> cancel{false};
  DownloadRequest request;
  request.handle = (*checked)->id;
  request.cancel = &cancel;
  request.observer.progress = [&](std::size_t, std::uint64_t, auto) { cancel = true; };
  EXPECT_EQ(updater.download_and_install(request).error(), Error::kCancelled);
  EXPECT_EQ(s.current(), "1.4.0");
}

// The download time-out bounds a stall, not the whole transfer: a package that keeps arriving
// for longer than the limit installs, one that stops arriving fails. Margins are wide (pauses of
// a quarter of the limit, a stall of five limits) so a busy machine does not change the outcome.
TEST(UpdaterService, TheTimeOutLimitsAStallNotTheWholeDownload) {
  const auto limit = std::chrono::milliseconds(1000);
  struct Case {
    const char* name;
    std::size_t pieces;
    std::chrono::milliseconds pause;
    std::optional<Error> expected;
  };
  for (const auto& c : {Case{"moving for longer than the limit", 8, limit / 4, std::nullopt},
                        Case{"stalled", 2, limit * 5, Error::kTimedOut}}) {
    Service s;
    LoopbackServer::Response response;
    response.pieces = pieces_of(s.package, c.pieces);
    response.pause = c.pause;
    s.server.route("/pkg", response);
    Updater updater(s.settings());
    const auto checked = updater.check();
    ASSERT_TRUE(checked && checked->has_value());
    DownloadRequest request;
    request.handle = (*checked)->id;
    request.timeout = limit;
    const auto status = updater.download_and_install(request);
    if (c.expected) {
      ASSERT_FALSE(status.ok()) << c.name;
      EXPECT_EQ(status.error(), *c.expected) << c.name;
      EXPECT_EQ(s.current(), "1.4.0") << c.name;
    } else {
      EXPECT_TRUE(status.ok()) << c.name << ": " << status.failure().message();
      EXPECT_EQ(s.current(), "1.5.0") << c.name;
    }
  }
}

}  // namespace
}  // namespace platform::updater
