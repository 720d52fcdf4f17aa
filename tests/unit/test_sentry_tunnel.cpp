// Error reports reaching a stand-in crash-report tunnel: the wire form of the POST, answers and
// failures of the tunnel, and proxies.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "sentry_util/sentry_util.hpp"
#include "sentry_util/system_info.hpp"
#include "support/sentry_test_helpers.hpp"
#include "support/sentry_tunnel_standin.hpp"

namespace {

using sentry_test::read_envelope;
using sentry_test::TunnelStandin;

// This is only an upper bound for a wait, which ends sooner once no report is outstanding.
constexpr auto kReportsLimit = std::chrono::seconds(20);

// The default request limit of 30 seconds is longer than kReportsLimit, so with a stalled tunnel
// the wait would give up before the request does. A test that needs the request to time out passes
// a shorter limit.
sentry_util::CrashReportingOptions options_for(const std::string& tunnel_url,
                                               const std::string& data_dir,
                                               long timeout_seconds = 30) {
  sentry_util::CrashReportingOptions options;
  options.tunnel_url = tunnel_url;
  options.release = "tarova-didi@1.4.0";
  options.environment = "real";
  options.data_dir = data_dir;
  options.timeout_seconds = timeout_seconds;
  options.debug_output = false;
  return options;
}

class SentryTunnel : public ::testing::Test {
 protected:
  // ASSERT_TRUE returns from this helper only. A failed start marks the test as failed, but the
  // calling test still goes on.
  void start(const std::string& tunnel_url, long timeout_seconds = 30) {
    ASSERT_TRUE(sentry_util::start_crash_reporting(
        options_for(tunnel_url, data_dir_.path().string(), timeout_seconds)));
  }
  // TearDown runs before the fixture's members are destroyed, so the client has stopped by the
  // time the tunnel and the data folder go away.
  void TearDown() override { sentry_util::stop_crash_reporting(); }

  TunnelStandin tunnel_;
  sentry_test::TemporaryFolder data_dir_;
};

// One plain report is followed to the tunnel and checked layer by layer: the HTTP request, the
// envelope header, the item header and then the event. A change to any of these shows up here.
TEST_F(SentryTunnel, ErrorReportIsOnePostInTheWireForm) {
  start(tunnel_.tunnel_url());
  sentry_util::report_error_message("get_current_theme error");
  ASSERT_TRUE(sentry_util::wait_for_reports(kReportsLimit));

  const auto requests = tunnel_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& request = requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/sentry");
  EXPECT_EQ(request.header("Content-Type"), "text/plain;charset=UTF-8");
  EXPECT_EQ(request.header("Accept"), "*/*");
  for (const char* absent :
       {"User-Agent", "Authorization", "Expect", "Content-Encoding", "X-Sentry-Auth"}) {
    EXPECT_FALSE(request.header(absent).has_value()) << absent;
  }
  EXPECT_EQ(request.header("Content-Length"), std::to_string(request.body.size()));

  const auto envelope = read_envelope(request.body);
  ASSERT_EQ(envelope.problem, "");
  ASSERT_EQ(envelope.header.size(), 1u);  // the event id only: no DSN, no client name
  EXPECT_EQ(envelope.header["event_id"], envelope.event["event_id"]);
  EXPECT_EQ(envelope.item_header["type"], "event");
  // The length counts the bytes of the payload, by which a reader finds the end of the item.
  EXPECT_EQ(envelope.item_header["length"], envelope.payload.size());

  const auto& event = envelope.event;
  EXPECT_EQ(event["level"], "error");
  EXPECT_EQ(event["message"]["formatted"], "get_current_theme error");
  EXPECT_EQ(event["release"], "tarova-didi@1.4.0");
  EXPECT_EQ(event["environment"], "real");
  EXPECT_EQ(event["tags"]["isApp"], "true");
  for (const char* context : {"os", "runtime", "device"}) {
    EXPECT_EQ(event["contexts"][context]["type"], context);
  }
  ASSERT_FALSE(event["debug_meta"]["images"].empty());
  EXPECT_FALSE(event.contains("exception"));  // no stack on plain messages
}

// An envelope names no user and holds no secret of an address, but still identifies the objects.
TEST_F(SentryTunnel, AReportHoldsNoQueryOfAnAddressAndNoHomeFolder) {
  // The path of the running test program is used because the list of images comes from the objects
  // really loaded in this process.
  const std::filesystem::path program = sentry_util::executable_path();
  auto options = options_for(tunnel_.tunnel_url(), data_dir_.path().string());
  // As an install under the home: this program inside the prefix, the prefix inside the home.
  const std::string home = program.parent_path().parent_path().string();
  // The first value is the install prefix, the second the list of home folders. For a program at
  // /a/b/test the prefix is /a/b and the home is /a.
  options.private_folders = {program.parent_path().string(), {home}};
  ASSERT_TRUE(sentry_util::start_crash_reporting(options));
  // This one message holds each thing that has to go: a user and password, a query, a fragment and
  // the home folder. The expected text below keeps the host and the path of the address and writes
  // the home as ~.
  sentry_util::report_error_message(
      "updater: the package of 1.5.0 from https://user:pw@u.example/" +
      std::string("good.tar.gz?token=s3cret#frag failed, kept in ") + home + "/staging");
  ASSERT_TRUE(sentry_util::wait_for_reports(kReportsLimit));

  const auto requests = tunnel_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string& body = requests[0].body;
  for (const std::string& secret :
       {std::string("s3cret"), std::string("frag"), std::string("user:pw"), home + "/"})
    EXPECT_EQ(body.find(secret), std::string::npos) << secret << " in " << body;
  const auto envelope = read_envelope(body);
  ASSERT_EQ(envelope.problem, "");
  EXPECT_EQ(envelope.event["message"]["formatted"],
            "updater: the package of 1.5.0 from https://u.example/good.tar.gz failed, kept in "
            "~/staging");
  const auto& images = envelope.event["debug_meta"]["images"];
  ASSERT_FALSE(images.empty());
  // The program lies directly in the prefix, so only its file name is left once the prefix is cut
  // off.
  EXPECT_EQ(images[0]["code_file"], program.filename().string());
  for (const auto& image : images) {
    const std::string file = image["code_file"];
    EXPECT_NE(file.front(), '/') << file;
  }
  // The build id still tells exactly which binary this was, although its folder is no longer in
  // the report.
  const auto build_id = sentry_util::build_id_of_file(program.string());
  ASSERT_TRUE(build_id.has_value());
  EXPECT_EQ(images[0]["code_id"], *build_id);
}

// Whatever the status, each report is posted once: an error answer brings no retry, and a 429 does
// not hold back the reports after it.
TEST_F(SentryTunnel, AnswersOfTheTunnelChangeNothing) {
  start(tunnel_.tunnel_url());
  for (int status : {200, 429, 500, 404}) {
    SCOPED_TRACE(status);
    tunnel_.answer_with(status);
    // The tunnel keeps its requests over all the rounds, so each round looks only at what came
    // after this count: 0, 2, 4 and then 6.
    const auto before = tunnel_.requests().size();
    sentry_util::report_error_message("first " + std::to_string(status));
    sentry_util::report_error_message("second " + std::to_string(status));
    ASSERT_TRUE(sentry_util::wait_for_reports(kReportsLimit));
    const auto requests = tunnel_.requests();
    ASSERT_EQ(requests.size(), before + 2);
    for (std::size_t i = 0; i < 2; ++i) {
      const auto envelope = read_envelope(requests[before + i].body);
      ASSERT_EQ(envelope.problem, "");
      EXPECT_EQ(envelope.event["message"]["formatted"],
                (i == 0 ? "first " : "second ") + std::to_string(status));
    }
  }
}

TEST_F(SentryTunnel, UnreachableTunnelCostsAtMostTheTimeLimit) {
  struct Case {
    const char* name;
    bool stalled;  // accepts, never answers; otherwise nothing listens
  };
  for (const Case& c : {Case{"connection refused", false}, Case{"no answer", true}}) {
    SCOPED_TRACE(c.name);
    TunnelStandin silent;
    silent.hold_answers();
    const std::string url =
        c.stalled
            ? silent.tunnel_url()
            : "http://127.0.0.1:" + std::to_string(sentry_test::closed_loopback_port()) + "/sentry";
    // The limit of one second makes the stalled request give up early enough for the time check
    // below.
    start(url, 1);
    const auto began = std::chrono::steady_clock::now();
    sentry_util::report_error_message("lost report");
    // The wait succeeds although the report is lost: a report that failed is finished too and no
    // longer counts as outstanding.
    EXPECT_TRUE(sentry_util::wait_for_reports(kReportsLimit));
    // Generous against a 1 s limit, far below the stand-in's own 10 s read limit.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(8));
    // The client is stopped while the answer is still held, so a late answer cannot save the
    // report. It also lets the next start begin afresh.
    sentry_util::stop_crash_reporting();
    silent.release_answers();
  }
  // The program goes on, and the next report with a reachable tunnel arrives.
  start(tunnel_.tunnel_url());
  sentry_util::report_error_message("after the outage");
  ASSERT_TRUE(sentry_util::wait_for_reports(kReportsLimit));
  ASSERT_EQ(tunnel_.requests().size(), 1u);
}

// A report made before the start is dropped, not kept for later, and a data folder without a
// record gives nothing to send. The marker is therefore the only request.
TEST_F(SentryTunnel, NothingIsSentBeforeStartOrWithoutAPendingSignalRecord) {
  sentry_util::report_error_message("too early");
  start(tunnel_.tunnel_url());
  sentry_util::send_pending_signal_report();
  sentry_util::report_error_message("marker");
  ASSERT_TRUE(sentry_util::wait_for_reports(kReportsLimit));
  const auto requests = tunnel_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(read_envelope(requests[0].body).event["message"]["formatted"], "marker");
}

// The texts come in the order in which the requests arrived. Only plain reports fit here, since
// they have message.formatted.
std::vector<std::string> messages_of(const std::vector<sentry_test::RecordedRequest>& requests) {
  std::vector<std::string> messages;
  for (const auto& request : requests) {
    messages.push_back(read_envelope(request.body).event["message"]["formatted"]);
  }
  return messages;
}

TEST_F(SentryTunnel, AReportLeavesTheCallerAtOnceAndReportsArriveInOrder) {
  start(tunnel_.tunnel_url());
  tunnel_.hold_answers();
  sentry_util::report_error_message("first");
  // The tunnel has not answered yet, and the caller is already back.
  EXPECT_EQ(tunnel_.answers_sent(), 0u);
  sentry_util::report_error_message("second");
  sentry_util::report_error_message("third");
  // From here on the first report is known to be under way and unanswered, so the next check has a
  // settled state to look at.
  ASSERT_TRUE(tunnel_.wait_for_requests(1));
  // A limit of zero only asks for the current state. It is false because the first answer is still
  // held back.
  EXPECT_FALSE(sentry_util::wait_for_reports(std::chrono::milliseconds(0)));
  tunnel_.release_answers();
  ASSERT_TRUE(sentry_util::wait_for_reports(kReportsLimit));
  EXPECT_EQ(messages_of(tunnel_.requests()),
            (std::vector<std::string>{"first", "second", "third"}));
}

// The report being posted no longer takes up room in the queue. With room for N, the messages 0 to
// N-1 are kept and N to N+2 are dropped, so N+1 requests arrive in all. It is the newest reports
// that are lost, not the oldest.
TEST_F(SentryTunnel, ReportsThatFindTheQueueFullAreDropped) {
  start(tunnel_.tunnel_url());
  tunnel_.hold_answers();
  sentry_util::report_error_message("being posted");
  ASSERT_TRUE(tunnel_.wait_for_requests(1));  // the worker now waits for the answer
  std::vector<std::string> expected = {"being posted"};
  for (std::size_t i = 0; i < sentry_util::kMaxQueuedReports + 3; ++i) {
    const std::string message = "waiting " + std::to_string(i);
    sentry_util::report_error_message(message);
    if (i < sentry_util::kMaxQueuedReports) expected.push_back(message);
  }
  tunnel_.release_answers();
  ASSERT_TRUE(sentry_util::wait_for_reports(kReportsLimit));
  EXPECT_EQ(messages_of(tunnel_.requests()), expected);
}

TEST_F(SentryTunnel, StoppingDropsWaitingReportsAndLetsThePostUnderWayFinish) {
  start(tunnel_.tunnel_url());
  tunnel_.hold_answers();
  sentry_util::report_error_message("being posted");
  ASSERT_TRUE(tunnel_.wait_for_requests(1));
  sentry_util::report_error_message("waiting");
  // Stopping blocks until the post under way has its answer, so the answer has to be released from
  // another thread. Releasing it on this thread after the stop would leave the call waiting for
  // its request limit.
  std::thread answer_later([&] {
    // The pause makes it likely that stopping has begun before the answer is released, so that the
    // call really has to wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    tunnel_.release_answers();
  });
  sentry_util::stop_crash_reporting();
  // Once stopped, the old client posts nothing more.
  EXPECT_EQ(tunnel_.answers_sent(), 1u);
  answer_later.join();
  EXPECT_EQ(messages_of(tunnel_.requests()), std::vector<std::string>{"being posted"});
}

TEST(SentryTunnelUrl, IsTheSentryPathOnTheUpdateHost) {
  EXPECT_EQ(sentry_util::tunnel_url_for("https://update.tarovadidi.com"),
            "https://update.tarovadidi.com/sentry");
}

// Proxy variables are read when crash reporting starts, so each case runs in a child process
// with its own environment.
TEST(SentryTunnelProxy, ProxyVariablesAreHonoured) {
  for (const char* variable : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
    SCOPED_TRACE(variable);
    TunnelStandin proxy;
    const auto outcome = sentry_test::run_in_child([&] {
      // The child may inherit proxy settings from the machine running the tests. All of them are
      // cleared first, the no_proxy ones too, so that only the variable under test counts.
      for (const char* name :
           {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
        unsetenv(name);
      }
      setenv(variable, proxy.base_url().c_str(), 1);
      // Names under .invalid never resolve, so the report can arrive only if the proxy is asked to
      // pass it on.
      if (!sentry_util::start_crash_reporting(options_for("http://tunnel.invalid/sentry", ""))) {
        _exit(2);
      }
      sentry_util::report_error_message("through the proxy");
      // The child has to wait here, because reports are sent in the background and would be lost
      // if the process ended first.
      sentry_util::wait_for_reports(kReportsLimit);
    });
    ASSERT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.exit_code, 0);
    const auto requests = proxy.requests();
    ASSERT_EQ(requests.size(), 1u);
    // A client sends the full address to a proxy but only the path to the server itself. The full
    // form shows that the request was meant for a proxy.
    EXPECT_EQ(requests[0].target, "http://tunnel.invalid/sentry");
    EXPECT_EQ(read_envelope(requests[0].body).problem, "");
  }
}

// Any request for another host than the tunnel would reach the recording proxy.
TEST(SentryTunnelProxy, NoRequestGoesAnywhereButTheTunnel) {
  TunnelStandin tunnel;
  TunnelStandin proxy;
  const auto outcome = sentry_test::run_in_child([&] {
    setenv("all_proxy", proxy.base_url().c_str(), 1);
    setenv("http_proxy", proxy.base_url().c_str(), 1);
    // Only the loopback address of the tunnel is exempt from the proxy. The tunnel is reached
    // directly, while an HTTP request to another host would be recorded by the proxy.
    setenv("no_proxy", "127.0.0.1", 1);
    if (!sentry_util::start_crash_reporting(options_for(tunnel.tunnel_url(), ""))) _exit(2);
    sentry_util::report_error_message("error first");
    // This call ends the child with exit code 1 after sending its own event, so the plain and the
    // fatal report make up the two requests expected below.
    sentry_util::fatal_invariant("then a broken invariant");
  });
  ASSERT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(tunnel.requests().size(), 2u);
  EXPECT_TRUE(proxy.requests().empty());
}

}  // namespace
