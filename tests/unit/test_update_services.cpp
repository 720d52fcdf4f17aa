// The pages' side of updating: the "updater" and "process" services, the channel messages that
// carry download progress, and the two update commands.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "fixtures/updater/updater_test_support.hpp"
#include "main/commands/commands.hpp"
#include "main/update/install_location.hpp"
#include "platform/channel.hpp"
#include "platform/core/update_forms.hpp"
#include "platform/restart_in_place.hpp"
#include "platform/single_instance.hpp"
#include "platform/update_services.hpp"
#include "support/fake_app.hpp"
#include "support/fake_invocation.hpp"

namespace platform {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing_support::FakeApp;
using testing_support::FakeInvocation;

// Background work runs in place, so every answer has arrived when the call returns; `runs`
// tells whether a call got as far as its background work.
struct InPlace {
  // Counts work handed to the runner, not calls made. A request refused while its arguments are
  // read leaves this at 0, which BadArgumentsAndUnknownCommandsAreAnsweredAtOnce checks.
  int runs = 0;
  // The returned function keeps a pointer to this object, so it must outlive the service holding
  // the runner. The tests declare it before the service, which destroys it after.
  BackgroundRunner runner() {
    return [this](std::function<void()> work) {
      ++runs;
      work();
    };
  }
};

// Sends one command the way a page would. The service answers through the shared invocation, and
// the caller reads kind, value and answers from the same object afterwards.
std::shared_ptr<FakeInvocation> call(FakeApp& app, const ServiceHandler& service,
                                     const std::string& command, const std::string& args) {
  auto invocation = std::make_shared<FakeInvocation>(command, args);
  service(app, invocation);
  return invocation;
}

// A loopback update host offering 1.5.0 to an install of 1.4.0.
struct UpdateHost {
  updater_test::LoopbackServer server;
  updater_test::TestKey key;
  // Must stay above `prefix`: members are initialised in declaration order, and the initialiser of
  // `prefix` calls dir.path().
  updater_test::TempDir dir;
  fs::path prefix = dir.path() / "prefix";
  updater_test::Bytes package = updater_test::make_tar_gz(updater_test::package_members("1.5.0"));

  // Signs the same bytes that serve_package() sends, so an untouched host gives a download that
  // verifies. A test makes its failure by changing one part afterwards.
  UpdateHost() {
    updater_test::make_installed_prefix(prefix, "1.4.0");
    offer(key.signature_setting(package));
    serve_package();
  }
  // The signature is a parameter so that a test can offer one that does not fit the package. The
  // route is the endpoint template of updater() with linux, x86_64 and 1.4.0 filled in, so the two
  // must change together.
  void offer(const std::string& signature) {
    server.route("/update/linux/x86_64/1.4.0", updater_test::body_response(json{
                                                   {"version", "1.5.0"},
                                                   {"notes", "What is new"},
                                                   {"pub_date", "2024-05-01T12:00:00Z"},
                                                   {"url", server.url("/pkg")},
                                                   {"signature", signature}}.dump()));
  }
  // Sends the body in two pieces, for example 1001 bytes as 500 and 501. The response holds
  // copies, so a test that replaces `package` has to call this again, and offer() too for a
  // matching signature.
  void serve_package() {
    updater_test::LoopbackServer::Response response;
    const std::string bytes(package.begin(), package.end());
    const std::size_t half = bytes.size() / 2;
    response.pieces = {bytes.substr(0, half), bytes.substr(half)};
    response.content_type = "application/gzip";
    server.route("/pkg", response);
  }
  std::shared_ptr<updater::Updater> updater() const {
    updater::UpdaterSettings s;
    s.endpoints = {server.url("/update/{{target}}/{{arch}}/{{current_version}}")};
    s.pubkey = key.pubkey_setting();
    s.current_version = "1.4.0";
    // Fixed instead of taken from the machine running the tests, so the request path matches the
    // route set up in offer().
    s.target = updater::Target{"linux", "x86_64"};
    s.install_prefix = prefix;
    s.allow_http = true;
    s.version_check = updater_test::version_check();
    return std::make_shared<updater::Updater>(s);
  }
  // Reads the link's own text without resolving it, so the result is the bare version name, such
  // as "1.4.0" before an update and "1.5.0" after it.
  std::string current() const { return fs::read_symlink(prefix / "current").string(); }
};

TEST(UpdateChannel, MessagesAndChannelArgumentsHaveThePagesForm) {
  // The payload is given as JSON text but lands in the message as a value, not as a quoted string.
  EXPECT_EQ(json::parse(channel_message(7, R"({"event":"Finished","data":{}})", "t1")),
            json::parse(R"({"id":7,"token":"t1","payload":{"event":"Finished","data":{}}})"));
  // Text that does not parse is sent as null, so the message around it stays valid JSON. The token
  // defaults to an empty string.
  EXPECT_EQ(json::parse(channel_message(1, "not json")),
            json::parse(R"({"id":1,"token":"","payload":null})"));

  EXPECT_EQ(channel_id_of(json::parse(R"({"__channel":12})")), 12u);
  // Only an object whose single key is __channel, with a non-negative whole number, counts as a
  // channel. One extra key, as in the fourth case, already makes it ordinary data.
  for (const char* other : {R"({"__channel":-1})", R"({"__channel":"12"})", R"({"channel":12})",
                            R"({"__channel":1,"x":2})", "12", "null", "[12]"})
    EXPECT_EQ(channel_id_of(json::parse(other)), std::nullopt) << other;

  EXPECT_EQ(json::parse(started_event_json(1000)),
            json::parse(R"({"event":"Started","data":{"contentLength":1000}})"));
  // An unknown length leaves contentLength out altogether; it is not written as null or 0.
  EXPECT_EQ(json::parse(started_event_json(std::nullopt)),
            json::parse(R"({"event":"Started","data":{}})"));
  EXPECT_EQ(json::parse(progress_event_json(17)),
            json::parse(R"({"event":"Progress","data":{"chunkLength":17}})"));
}

TEST(UpdaterServiceArgs, DownloadArgumentsAreReadStrictly) {
  const auto ok = read_download_args(R"({"rid":3,"onEvent":{"__channel":9},"timeout":10000})");
  ASSERT_TRUE(std::holds_alternative<DownloadArgs>(ok));
  const auto& args = std::get<DownloadArgs>(ok);
  EXPECT_EQ(args.rid, 3u);
  EXPECT_EQ(args.channel, 9u);
  EXPECT_EQ(args.timeout, std::chrono::milliseconds(10000));

  // The channel and the timeout are optional; only rid is required. Absence shows as nullopt, not
  // as channel 0 or a zero timeout.
  const auto bare = read_download_args(R"({"rid":3})");
  ASSERT_TRUE(std::holds_alternative<DownloadArgs>(bare));
  EXPECT_EQ(std::get<DownloadArgs>(bare).channel, std::nullopt);
  EXPECT_EQ(std::get<DownloadArgs>(bare).timeout, std::nullopt);

  // An optional argument that is present but malformed refuses the whole call; it is not treated
  // as absent. 4294967296 is 2^32, one more than 32 unsigned bits can hold, so it is refused
  // instead of wrapping to rid 0. A timeout has to be above zero, and 1e12 is refused as well.
  for (const char* wrong :
       {"[]", "not json", "{}", R"({"rid":-1})", R"({"rid":"3"})", R"({"rid":1.5})",
        R"({"rid":4294967296})", R"({"rid":3,"onEvent":5})",
        R"({"rid":3,"onEvent":{"__channel":"x"}})", R"({"rid":3,"timeout":0})",
        R"({"rid":3,"timeout":-5})", R"({"rid":3,"timeout":"10"})", R"({"rid":3,"timeout":1e12})"})
    EXPECT_TRUE(std::holds_alternative<std::string>(read_download_args(wrong))) << wrong;
}

TEST(UpdaterServiceArgs, SettingsComeFromTheServiceEntryAndHttpFromTheBuildsHost) {
  const auto read = read_updater_service_settings(
      R"({"deep-link":{},"updater":{"active":true,"endpoints":["https://u/update/{{target}}",7],
          "pubkey":"UFVC","windows":{"installMode":"quiet"}}})");
  ASSERT_TRUE(read);
  // The 7 in the list is dropped because it is not a string, and the valid endpoint beside it is
  // kept. The placeholder stays as written; reading the settings does not fill it in.
  EXPECT_EQ(read->endpoints, std::vector<std::string>{"https://u/update/{{target}}"});
  EXPECT_EQ(read->pubkey, "UFVC");
  for (const char* missing : {"{}", R"({"updater":[]})", "[]", ""})
    EXPECT_EQ(read_updater_service_settings(missing), std::nullopt) << missing;

  EXPECT_TRUE(update_host_allows_http("http://127.0.0.4:18080"));
  for (const char* host : {"https://update.example", "HTTP://x", "httpx://x", ""})
    EXPECT_FALSE(update_host_allows_http(host)) << host;
}

TEST(UpdaterServiceCalls, CheckAnswersTheUpdateThePagesRead) {
  UpdateHost host;
  InPlace in_place;
  FakeApp app;
  const auto service = make_updater_service(host.updater(), in_place.runner());

  const auto checked = call(app, service, "plugin:updater|check", "{}");
  ASSERT_EQ(checked->kind, "ok") << checked->value;
  const json answer = json::parse(checked->value);
  // The service picks the rid, so the expected object borrows it from the answer and its type is
  // checked separately below. Comparing whole objects also catches a key that was added or lost.
  EXPECT_EQ(answer, (json{{"rid", answer["rid"]},
                          {"available", true},
                          {"currentVersion", "1.4.0"},
                          {"version", "1.5.0"},
                          {"date", "2024-05-01T12:00:00Z"},
                          {"body", "What is new"}}));
  EXPECT_TRUE(answer["rid"].is_number_unsigned());

  // A 204 means there is nothing to offer. That is a successful answer of null, not an error.
  host.server.route("/update/linux/x86_64/1.4.0", updater_test::body_response("", 204));
  EXPECT_EQ(call(app, service, "plugin:updater|check", "{}")->value, "null");

  // A 200 whose body is not JSON has to be an error. Answered as null, a broken host would look to
  // the page like being up to date.
  host.server.route("/update/linux/x86_64/1.4.0", updater_test::body_response("<html>", 200));
  EXPECT_EQ(call(app, service, "plugin:updater|check", "{}")->kind, "error");
}

TEST(UpdaterServiceCalls, DownloadReportsProgressToTheCallersChannelAndInstalls) {
  UpdateHost host;
  InPlace in_place;
  FakeApp app;
  const auto service = make_updater_service(host.updater(), in_place.runner());
  // The rid from check is the handle that the later commands name, so the check has to come first
  // and go through the same service.
  const auto rid = json::parse(call(app, service, "plugin:updater|check", "{}")->value)["rid"];

  const auto done = call(app, service, "plugin:updater|download_and_install",
                         json{{"rid", rid}, {"onEvent", {{"__channel", 4}}}}.dump());
  ASSERT_EQ(done->kind, "ok") << done->value;
  EXPECT_EQ(done->value, "null");
  EXPECT_EQ(host.current(), "1.5.0");

  // One Started, at least one Progress and one Finished make three. The number of Progress
  // messages is left open, since the transport may join or split the pieces the server sends.
  ASSERT_GE(app.channel_messages.size(), 3u);
  std::uint64_t received = 0;
  for (std::size_t i = 0; i < app.channel_messages.size(); ++i) {
    const auto& message = app.channel_messages[i];
    // Nothing in this test sets the label or the document number; they are the values the fakes
    // supply for the calling page.
    EXPECT_EQ(message.label, "welcome");
    EXPECT_EQ(message.document, 3u) << "progress goes to the calling document only";
    EXPECT_EQ(message.channel, 4u);
    const json payload = json::parse(message.payload);
    // The position decides the expected event. With four messages, index 0 is Started, 1 and 2 are
    // Progress, and 3 is Finished.
    const std::string expected = i == 0                                 ? "Started"
                                 : i + 1 == app.channel_messages.size() ? "Finished"
                                                                        : "Progress";
    ASSERT_EQ(payload["event"], expected) << message.payload;
    if (expected == "Started") {
      EXPECT_EQ(payload["data"]["contentLength"], host.package.size());
    } else if (expected == "Progress") {
      // chunkLength is the size of one chunk, not a running total, so the chunks have to be added
      // up to reach the package size.
      received += payload["data"]["chunkLength"].get<std::uint64_t>();
    }
  }
  EXPECT_EQ(received, host.package.size());
}

TEST(UpdaterServiceCalls, AFailedDownloadIsAnErrorAndTheHandleCanBeTriedAgain) {
  UpdateHost host;
  // Replaces the package route that the constructor set up; the offer and its signature stay
  // valid, so only the transfer fails.
  host.server.route("/pkg", updater_test::body_response("gone", 503));
  InPlace in_place;
  FakeApp app;
  const auto service = make_updater_service(host.updater(), in_place.runner());
  const auto rid = json::parse(call(app, service, "plugin:updater|check", "{}")->value)["rid"];
  const std::string args = json{{"rid", rid}}.dump();

  const auto failed = call(app, service, "plugin:updater|download_and_install", args);
  EXPECT_EQ(failed->kind, "error");
  // The error value is itself a JSON string, so it has to be parsed before its text can be read.
  EXPECT_TRUE(json::parse(failed->value).is_string()) << failed->value;
  EXPECT_EQ(host.current(), "1.4.0");

  host.serve_package();
  // Uses the old rid without a new check: a failed attempt must not use up the handle.
  const auto retried = call(app, service, "plugin:updater|download_and_install", args);
  EXPECT_EQ(retried->kind, "ok") << retried->value;
  EXPECT_EQ(host.current(), "1.5.0");
  EXPECT_TRUE(app.channel_messages.empty()) << "no channel was passed";
}

// download keeps the verified package without touching the install; install installs what was
// kept, once.
TEST(UpdaterServiceCalls, DownloadKeepsThePackageAndInstallInstallsIt) {
  UpdateHost host;
  InPlace in_place;
  FakeApp app;
  const auto service = make_updater_service(host.updater(), in_place.runner());
  const auto rid = json::parse(call(app, service, "plugin:updater|check", "{}")->value)["rid"];
  const std::string args = json{{"rid", rid}}.dump();
  // Joins the kind and the value into one line, such as "ok null". Parsing and dumping the value
  // again removes differences in JSON spacing from the comparison.
  const auto text = [](const std::shared_ptr<FakeInvocation>& answer) {
    return answer->kind + " " + json::parse(answer->value).dump();
  };

  // The inner quotes are there because the dumped value is a JSON string. For rid 5 the line
  // reads: error "the update has not been downloaded: 5".
  const std::string not_downloaded =
      "error \"the update has not been downloaded: " + rid.dump() + "\"";
  // Installing too early is refused without spoiling the handle, since the download below uses the
  // same rid.
  EXPECT_EQ(text(call(app, service, "plugin:updater|install", args)), not_downloaded);
  EXPECT_EQ(host.current(), "1.4.0");

  const auto downloaded = call(app, service, "plugin:updater|download",
                               json{{"rid", rid}, {"onEvent", {{"__channel", 2}}}}.dump());
  EXPECT_EQ(text(downloaded), "ok null");
  EXPECT_EQ(host.current(), "1.4.0") << "nothing installed yet";
  ASSERT_FALSE(app.channel_messages.empty());
  EXPECT_EQ(json::parse(app.channel_messages.back().payload)["event"], "Finished");

  EXPECT_EQ(text(call(app, service, "plugin:updater|install", args)), "ok null");
  EXPECT_EQ(host.current(), "1.5.0");
  // The first install used up the kept package, so a second one gets the same answer as if nothing
  // had been downloaded.
  EXPECT_EQ(text(call(app, service, "plugin:updater|install", args)), not_downloaded);
}

// A package that its signature does not vouch for is refused by download as by
// download_and_install, and nothing is kept for install.
TEST(UpdaterServiceCalls, DownloadKeepsNothingThatFailsItsCheck) {
  UpdateHost host;
  // The right key signs here, but over the bytes of a different package. The offer is well formed,
  // and the mismatch shows only once the served package is checked against it.
  host.offer(host.key.signature_setting(
      updater_test::make_tar_gz(updater_test::package_members("1.5.0-other"))));
  InPlace in_place;
  FakeApp app;
  const auto service = make_updater_service(host.updater(), in_place.runner());
  const auto rid = json::parse(call(app, service, "plugin:updater|check", "{}")->value)["rid"];
  const std::string args = json{{"rid", rid}}.dump();

  for (const char* command : {"plugin:updater|download", "plugin:updater|download_and_install"}) {
    const auto refused = call(app, service, command, args);
    EXPECT_EQ(refused->kind, "error") << command;
    // Looks for one word instead of the full text, which is enough to tell this refusal from a
    // transfer error or an unknown rid.
    EXPECT_NE(json::parse(refused->value).get<std::string>().find("signature"), std::string::npos)
        << command << " " << refused->value;
  }
  EXPECT_EQ(call(app, service, "plugin:updater|install", args)->kind, "error");
  EXPECT_EQ(host.current(), "1.4.0");
}

// The page tells a package refused for what it holds (its signature, its members, its program)
// from a failed transfer by the answer.
TEST(UpdaterServiceCalls, APackageThatFailsItsSignatureCheckIsAnsweredAsNotVerified) {
  // The updater is given only the public key of `host.key`, so a signature made with this key
  // cannot verify even over the right bytes.
  const updater_test::TestKey other;
  struct Case {
    const char* what;
    bool other_key;
    int status;
    bool not_verified;
    std::vector<updater_test::Member> members;  // empty: the good package
  };
  auto no_program = updater_test::package_members("1.5.0");
  // The name has to match the archive member exactly, including the leading "./". If it did not,
  // nothing would be erased, the package would stay good and the case would no longer test a
  // missing program.
  std::erase_if(no_program, [](const auto& m) { return m.name == "./bin/tarova-didi"; });
  for (const Case& c : {Case{"signed with another key", true, 200, true, {}},
                        Case{"a package without its program", false, 200, true, no_program},
                        Case{"a transfer that fails", false, 503, false, {}}}) {
    UpdateHost host;
    // The altered package is signed again with the host's own key, which leaves the missing
    // program as the only reason to refuse it. The package must be replaced first, because both
    // calls below read it.
    if (!c.members.empty()) {
      host.package = updater_test::make_tar_gz(c.members);
      host.offer(host.key.signature_setting(host.package));
      host.serve_package();
    }
    if (c.other_key) host.offer(other.signature_setting(host.package));
    if (c.status != 200) host.server.route("/pkg", updater_test::body_response("gone", c.status));
    InPlace in_place;
    FakeApp app;
    const auto service = make_updater_service(host.updater(), in_place.runner());
    const auto rid = json::parse(call(app, service, "plugin:updater|check", "{}")->value)["rid"];
    const auto failed =
        call(app, service, "plugin:updater|download_and_install", json{{"rid", rid}}.dump());
    ASSERT_EQ(failed->kind, "error") << c.what;
    const std::string text = json::parse(failed->value).get<std::string>();
    // Comparing with the flag checks both directions: the two bad packages must carry the prefix,
    // and the 503 must not, or the page would take a failed transfer for a bad package.
    EXPECT_EQ(text.starts_with(platform::kNotVerified), c.not_verified) << c.what << ": " << text;
  }
}

TEST(UpdaterServiceCalls, BadArgumentsAndUnknownCommandsAreAnsweredAtOnce) {
  UpdateHost host;
  InPlace in_place;
  FakeApp app;
  const auto service = make_updater_service(host.updater(), in_place.runner());
  struct Case {
    const char* command;
    const char* args;
  };
  for (const Case& c :
       {Case{"plugin:updater|download_and_install", R"({"rid":"1"})"},
        Case{"plugin:updater|download_and_install", R"({"rid":1,"onEvent":3})"},
        Case{"plugin:updater|download", R"({"rid":-1})"}, Case{"plugin:updater|install", "{}"},
        Case{"plugin:updater|install", "[]"}, Case{"plugin:updater|install", R"({"rid":"1"})"},
        Case{"plugin:updater", "{}"}}) {
    const auto answered = call(app, service, c.command, c.args);
    // Exactly one answer: with none the page would wait on, and a second would answer a call that
    // is already finished.
    EXPECT_EQ(answered->answers, 1) << c.command << " " << c.args;
    EXPECT_EQ(answered->kind, "error") << c.command << " " << c.args;
  }
  // Still 0 after the whole table, so these calls were refused before any work reached the
  // background runner.
  EXPECT_EQ(in_place.runs, 0);

  // Well formed, so it passes the argument reading, but no check was made here and the rid names
  // no update. It comes after the count above, which therefore says nothing about where this
  // refusal happens.
  const auto unknown = call(app, service, "plugin:updater|download_and_install", R"({"rid":99})");
  EXPECT_EQ(unknown->kind, "error");
  EXPECT_EQ(host.current(), "1.4.0");
}

struct RecordedProcess {
  std::vector<std::string> steps;
  ProcessHooks hooks() {
    return {[] { return fs::path("/opt/didi/current/bin/tarova-didi"); },
            [this](const fs::path& program) {
              // Records the step and then returns, as an exec does only when it fails. The
              // returned string is the error text that the service passes on.
              steps.push_back("exec " + program.string());
              return std::string("exec failed");
            }};
  }
};

TEST(ProcessService, RestartStartsTheStableProgramAndReportsAFailedExec) {
  RecordedProcess recorded;
  FakeApp app;
  const auto service = make_process_service(recorded.hooks());
  const auto restarted = call(app, service, "plugin:process|restart", "{}");
  // The program path comes from the first hook and leads through `current`, the link that an
  // install moves, so a restart picks up the version installed last.
  EXPECT_EQ(recorded.steps, (std::vector<std::string>{"exec /opt/didi/current/bin/tarova-didi"}));
  EXPECT_EQ(restarted->kind, "error");
  EXPECT_EQ(json::parse(restarted->value), "exec failed");
  // A restart replaces the program directly and does not ask the app to quit, so a failed one
  // leaves the app running with no exit pending.
  EXPECT_TRUE(app.exit_requests.empty());
}

// The single-instance lock of a process in `runtime`, as a later launch finds it.
InstanceRole later_launch_role(const fs::path& runtime) {
  SingleInstanceOptions options;
  options.runtime_dir = runtime;
  // With no waiting time, a lock that is already held is reported at once.
  options.wait_for_instance_ms = 0;
  // The acquired object is a temporary that goes away with this statement, so a probe that finds
  // the lock free does not keep the role from the next probe.
  return SingleInstance::acquire("com.tarova-didi", options)->role();
}

TEST(ProcessService, AFailedRestartKeepsThisProcessTheRunningInstance) {
  updater_test::TempDir runtime;
  SingleInstanceOptions options;
  options.runtime_dir = runtime.path();
  auto instance = SingleInstance::acquire("com.tarova-didi", options);
  ASSERT_EQ(instance->role(), InstanceRole::Primary);

  FakeApp app;
  // Uses the real exec_program on a path that does not exist, so the exec fails for real while
  // `instance` is still held in this scope.
  const auto service =
      make_process_service({[&] { return runtime.path() / "no-such-program"; },
                            [](const fs::path& program) { return exec_program(program); }});
  const auto restarted = call(app, service, "plugin:process|restart", "{}");
  EXPECT_EQ(restarted->kind, "error");
  EXPECT_NE(json::parse(restarted->value).get<std::string>().find("no-such-program"),
            std::string::npos);
  // Another launch still finds this one running and hands over to it.
  EXPECT_EQ(later_launch_role(runtime.path()), InstanceRole::Secondary);
}

TEST(ProcessService, TheExecOfARestartLetsGoOfTheInstance) {
  updater_test::TempDir runtime;
  // The child tells "primary" over `told`; its copy closes with the exec, which ends the read.
  int told[2];
  int held[2];  // the restarted program (cat) waits on it, so it outlives the check below
  // Only `told` is created with O_CLOEXEC: its closing is the sign that the exec took place.
  // `held` has to reach the new program as its standard input.
  ASSERT_EQ(pipe2(told, O_CLOEXEC), 0);
  ASSERT_EQ(pipe(held), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child drops the ends it does not use. If a write end of `held` stayed open in cat, cat
    // would be a writer to its own input and would never see it end.
    close(told[0]);
    close(held[1]);
    dup2(held[0], 0);
    close(held[0]);
    SingleInstanceOptions options;
    options.runtime_dir = runtime.path();
    auto instance = SingleInstance::acquire("com.tarova-didi", options);
    const char role = instance->role() == InstanceRole::Primary ? 'P' : 'x';
    // Reports the role before the restart, so the parent knows that the lock was really held when
    // the exec came. Exit codes 2 and 3 tell the child's two failures apart.
    if (write(told[1], &role, 1) != 1) _exit(2);
    FakeApp app;
    const auto service = make_process_service(
        {[] { return fs::path("/bin/cat"); }, [](const fs::path& p) { return exec_program(p); }});
    call(app, service, "plugin:process|restart", "{}");
    _exit(3);  // the exec failed
  }
  // The parent has to close its own write end, or the second read below would block for good
  // instead of seeing the end of the pipe.
  close(told[1]);
  close(held[0]);
  char role = 0;
  EXPECT_EQ(read(told[0], &role, 1), 1);
  EXPECT_EQ(role, 'P');
  char more;
  EXPECT_EQ(read(told[0], &more, 1), 0) << "the exec closed the child's descriptors";
  close(told[0]);
  // The exec closes the child's descriptors one by one: the end of `told` can be read a moment
  // before the lock's descriptor has gone too.
  InstanceRole later = later_launch_role(runtime.path());
  // Tries up to 100 times, 20 ms apart, which is about two seconds. The loop stops at the first
  // free lock, so the usual run hardly waits.
  for (int i = 0; i < 100 && later != InstanceRole::Primary; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    later = later_launch_role(runtime.path());
  }
  EXPECT_EQ(later, InstanceRole::Primary)
      << "the restarted program runs, and the lock is free for it";
  close(held[1]);  // cat reads the end of its input and ends
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Status 0 comes from cat. A child whose exec failed would also have closed `told`, but it would
  // end with 3, so this check is what proves that the new program ran.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(ProcessService, ExitAsksToEndWithTheGivenCodeAndRefusesOthers) {
  struct Case {
    const char* args;
    std::optional<int> code;  // nullopt: refused, no exit
  };
  // A missing code and a null one both mean 0, and -1 is passed on as it is. 99999999999 does not
  // fit an int and is refused instead of being cut down to some other code.
  for (const Case& c : {Case{"{}", 0}, Case{R"({"code":3})", 3}, Case{R"({"code":null})", 0},
                        Case{R"({"code":-1})", -1}, Case{R"({"code":"3"})", std::nullopt},
                        Case{R"({"code":1.5})", std::nullopt},
                        Case{R"({"code":99999999999})", std::nullopt}, Case{"[]", std::nullopt}}) {
    RecordedProcess recorded;
    FakeApp app;
    const auto answered =
        call(app, make_process_service(recorded.hooks()), "plugin:process|exit", c.args);
    // Tests whether the optional holds a value, not whether the code is nonzero, so code 0 belongs
    // to the accepted cases.
    if (c.code) {
      EXPECT_EQ(answered->kind, "ok") << c.args;
      // Asked, not ended: the quit policy may hold the exit back.
      EXPECT_EQ(app.exit_requests, std::vector<int>{*c.code}) << c.args;
    } else {
      EXPECT_EQ(answered->kind, "error") << c.args;
      EXPECT_TRUE(app.exit_requests.empty()) << c.args;
    }
    EXPECT_TRUE(app.exits.empty()) << c.args;
    EXPECT_TRUE(recorded.steps.empty());
  }
}

TEST(RestartInPlace, DescriptorsAboveStandardErrorCloseOnExec) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const auto cloexec = [](int fd) { return (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; };
  // Plain pipe() leaves the flag clear. Asserting that first shows that the flags seen later come
  // from the call under test.
  ASSERT_FALSE(cloexec(fds[0]));
  // The state of the standard descriptors depends on how the test program was started, so they are
  // compared with what they were before, not with a fixed value.
  const bool stdio_before[] = {cloexec(0), cloexec(1), cloexec(2)};
  // Acts on the whole test process, not just on this pipe: other descriptors above 2 that are open
  // at this point stay marked after the test.
  close_descriptors_on_exec();
  EXPECT_TRUE(cloexec(fds[0]));
  EXPECT_TRUE(cloexec(fds[1]));
  for (int fd = 0; fd < 3; ++fd) EXPECT_EQ(cloexec(fd), stdio_before[fd]) << fd;
  close(fds[0]);
  close(fds[1]);
}

TEST(RestartInPlace, ChildrenAreFoundAndCollected) {
  // Holds the child alive until the parent has listed its children; without it the child could end
  // before child_processes() looks.
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Ends when the parent closes its end of the pipe.
    close(gate[1]);
    char byte;
    while (read(gate[0], &byte, 1) > 0) {
    }
    _exit(0);
  }
  close(gate[0]);
  const auto children = child_processes();
  EXPECT_NE(std::find(children.begin(), children.end(), child), children.end());
  // Has to come before reap(): the child is blocked reading this pipe and ends only when the last
  // write end closes.
  close(gate[1]);
  reap({child});
  int status = 0;
  // With WNOHANG a child still running would give 0, and one not yet collected would give its pid.
  // Only -1 with ECHILD shows that reap() has already collected it.
  EXPECT_EQ(waitpid(child, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  const auto after = child_processes();
  EXPECT_EQ(std::find(after.begin(), after.end(), child), after.end());
}

TEST(UpdateCommands, ListenUpdateEventHidesTheTrayAndTellsBothUpdatePages) {
  FakeApp app;
  app.add_window("info");
  app.add_window("welcome", true);
  const auto result = app::cmd_listen_update_event(app, {});
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.json, "null");
  EXPECT_FALSE(app.tray);
  const auto sent = app.sent_named("onUpdating");
  // Exactly two events, to "info" first and then to "welcome". The payload is the JSON text null,
  // not an empty string.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].target, "info");
  EXPECT_EQ(sent[1].target, "welcome");
  EXPECT_EQ(sent[0].payload, "null");
  EXPECT_EQ(sent[1].payload, "null");
}

TEST(UpdateCommands, CheckValidInstalledFollowsTheInstallFoundAtStart) {
  updater_test::TempDir dir;
  const fs::path prefix = dir.path() / "prefix";
  updater_test::make_installed_prefix(prefix, "1.4.0");
  FakeApp app;
  struct Case {
    std::optional<fs::path> prefix;
    const char* answer;
  };
  // The last case is a directory that exists but holds no install itself, since the install lies
  // one level below in `prefix`. Existing is therefore not enough for "true".
  for (const Case& c : {Case{prefix, "true"}, Case{std::nullopt, "false"},
                        Case{dir.path() / "missing", "false"}, Case{dir.path(), "false"}}) {
    app::set_install_location({c.prefix, std::nullopt});
    EXPECT_EQ(app::cmd_check_valid_installed(app, {}).json, c.answer)
        << (c.prefix ? c.prefix->string() : "none");
  }
  // The location is shared by the whole process, so it is cleared here. Otherwise later tests
  // would see a path inside a temporary directory that belongs to this one.
  app::set_install_location({});
}

}  // namespace
}  // namespace platform
