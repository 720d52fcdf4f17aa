// Fatal failures: each one is posted once, on the failing thread, before the process ends; a
// fatal signal is recorded and sent at the next start.

#include <gtest/gtest.h>
#include <signal.h>

#include <barrier>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/threads.hpp"
#include "sentry_util/sentry_util.hpp"
#include "sentry_util/signal_record.hpp"
#include "sentry_util/system_info.hpp"
#include "support/sentry_test_helpers.hpp"
#include "support/sentry_tunnel_standin.hpp"

namespace {

using sentry_test::read_envelope;
using sentry_test::TunnelStandin;

// The tests look for the signal record under this name in the data folder and also plant their own
// text there, so it has to match the name the library writes. With a wrong name, the checks that
// no record is left would pass without testing anything.
constexpr const char* kRecordName = "native-crash.pending";

// The release and environment set here are the literals the tests later expect in the events, so a
// change here has to be repeated there.
sentry_util::CrashReportingOptions options_for(const std::string& tunnel_url,
                                               const std::filesystem::path& data_dir) {
  sentry_util::CrashReportingOptions options;
  options.tunnel_url = tunnel_url;
  options.release = "tarova-didi@1.4.0";
  options.environment = "real";
  options.data_dir = data_dir.string();
  options.debug_output = false;
  return options;
}

void throw_from_noexcept() noexcept {
  // A throw that escapes a noexcept function ends the program through std::terminate.
  std::function<void()> thrower = [] { throw std::logic_error("escaped noexcept"); };
  // The exception gets no further than this noexcept function, but it is still the current one
  // when std::terminate runs. That is why this case can expect the type std::logic_error and the
  // text "escaped noexcept" instead of a bare terminate.
  thrower();
}

[[gnu::noinline]] void write_through_null() {
  // The pointer itself is volatile, so the compiler has to load it at run time and cannot prove
  // that it is null and put a trap instruction in place of the write. The volatile target keeps
  // the store from being dropped. Together they make the failure a real SIGSEGV.
  volatile int* volatile target = nullptr;
  *target = 1;
}

// The volatile copies keep the division from being folded at compile time. With a divisor of 0 the
// expected SIGFPE comes from the processor, so it needs one that traps on integer division by
// zero, as x86 does.
[[gnu::noinline]] int divide_by(int divisor) {
  volatile int dividend = 1;
  volatile int by = divisor;
  volatile int quotient = dividend / by;  // kept: an unused quotient could be left out
  return quotient;
}

// Each frame keeps a kilobyte alive across the call, so the recursion cannot become a loop.
[[gnu::noinline]] int descend(const volatile bool& stop, int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (stop) return frame[0];
  // The addition is still to be done when the inner call returns, so this is not a tail call and
  // each level needs its own stack frame.
  return descend(stop, depth + 1) + frame[0];
}

void overflow_the_stack() {
  // Being volatile, the flag has to be read again at each level, so the compiler cannot treat the
  // recursion as one that is known never to stop.
  static const volatile bool never = false;
  descend(never, 0);
}

// Plays the web engine, which installs its own handlers after ours (blocking nearly every signal
// while they run, without SA_ONSTACK) and hands every signal that is not its own to the handler it
// replaced, then returns.
struct sigaction g_replaced_actions[NSIG];

void handler_above_ours(int signal_number, siginfo_t* info, void* context) {
  const struct sigaction& replaced = g_replaced_actions[signal_number];
  // sa_handler and sa_sigaction may share storage, and only SA_SIGINFO tells which of the two was
  // set. Calling the wrong one would pass the wrong arguments.
  if (replaced.sa_flags & SA_SIGINFO) {
    replaced.sa_sigaction(signal_number, info, context);
  } else if (replaced.sa_handler != SIG_DFL && replaced.sa_handler != SIG_IGN) {
    // SIG_DFL and SIG_IGN are marker values, not functions, so they are filtered out before this
    // call. With either of them the handler simply returns.
    replaced.sa_handler(signal_number);
  }
}

// Call this after start_crash_reporting: the action saved here has to be the library's handler, or
// handler_above_ours would have nothing of ours to pass the signal to.
void install_handler_above_ours(int signal_number) {
  struct sigaction action {};
  action.sa_sigaction = &handler_above_ours;
  // Without SA_ONSTACK the kernel runs the handler on the thread's normal stack, which has no room
  // left after a stack overflow.
  action.sa_flags = SA_SIGINFO;
  // The full mask also covers the signal being handled. If the replaced handler raises it again,
  // it stays pending while blocked, so code that expects raise() to end the process at once would
  // carry on.
  sigfillset(&action.sa_mask);
  sigaction(signal_number, &action, &g_replaced_actions[signal_number]);
}

// A frame without the in_app flag counts as not ours. The stacktrace and frames keys have to
// exist, since operator[] on a const JSON object does not create a missing key.
bool has_in_app_frame(const nlohmann::json& exception_value) {
  for (const auto& frame : exception_value["stacktrace"]["frames"]) {
    if (frame.value("in_app", false)) return true;
  }
  return false;
}

// The fail function runs in the child process; type, value and mechanism are what the parent then
// expects in the posted event.
struct FatalCase {
  const char* name;
  std::function<void()> fail;
  std::string type;
  std::string value;
  std::string mechanism;
};

// Each case gets its own tunnel and data folder, so the request count belongs to that case alone.
// The exit code tells the outcomes apart: 1 is the library ending the process after a fatal
// failure, 2 means crash reporting did not start, and 3 means the failure returned to its caller.
TEST(SentryFatal, EachFatalFailureGivesExactlyOnePostAndExitCode1) {
  const std::vector<FatalCase> cases = {
      {"uncaught exception in a worker thread",
       [] { std::thread([] { throw std::runtime_error("worker broke"); }).join(); },
       "std::runtime_error", "worker broke", "terminate"},
      {"broken invariant in a worker thread",
       [] { std::thread([] { sentry_util::fatal_invariant("window main is missing"); }).join(); },
       "broken invariant", "window main is missing", "invariant"},
      {"std::terminate on the main thread", [] { std::terminate(); }, "std::terminate",
       "terminate called without an active exception", "terminate"},
      {"exception escaping noexcept", [] { throw_from_noexcept(); }, "std::logic_error",
       "escaped noexcept", "terminate"},
      {"two threads failing together",
       [] {
         // The barrier lets both threads go at the same moment, so they race into fatal_invariant.
         // Two failures must still give one request and exit code 1.
         std::barrier together(2);
         auto fail = [&] {
           together.arrive_and_wait();
           sentry_util::fatal_invariant("both at once");
         };
         std::thread first(fail);
         std::thread second(fail);
         first.join();
         second.join();
       },
       "broken invariant", "both at once", "invariant"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TunnelStandin tunnel;
    sentry_test::TemporaryFolder data_dir;
    const auto outcome = sentry_test::run_in_child([&] {
      if (!sentry_util::start_crash_reporting(options_for(tunnel.tunnel_url(), data_dir.path()))) {
        _exit(2);
      }
      c.fail();
      _exit(3);  // not reached: the failure ends the process
    });
    // The exit code means something only when the process exited by itself, so this check has to
    // stop the test first.
    ASSERT_TRUE(outcome.exited) << "ended by signal " << outcome.signal_number;
    EXPECT_EQ(outcome.exit_code, 1);

    const auto requests = tunnel.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto envelope = read_envelope(requests[0].body);
    ASSERT_EQ(envelope.problem, "");
    const auto& event = envelope.event;
    EXPECT_EQ(event["level"], "fatal");
    EXPECT_EQ(event["release"], "tarova-didi@1.4.0");
    EXPECT_EQ(event["environment"], "real");
    EXPECT_EQ(event["tags"]["isApp"], "true");
    const auto& value = event["exception"]["values"][0];
    EXPECT_EQ(value["type"], c.type);
    EXPECT_EQ(value["value"], c.value);
    EXPECT_EQ(value["mechanism"]["type"], c.mechanism);
    EXPECT_EQ(value["mechanism"]["handled"], false);
    EXPECT_TRUE(has_in_app_frame(value));
    // Ended by _exit, not a signal: no record is left for a second report.
    EXPECT_FALSE(std::filesystem::exists(data_dir.path() / kRecordName));
  }
}

// The child never waits for its reports. Both earlier ones can arrive only if fatal_invariant lets
// them out ahead of its own event before it ends the process.
TEST(SentryFatal, ReportsMadeBeforeAFatalFailureArriveBeforeIt) {
  TunnelStandin tunnel;
  sentry_test::TemporaryFolder data_dir;
  const auto outcome = sentry_test::run_in_child([&] {
    if (!sentry_util::start_crash_reporting(options_for(tunnel.tunnel_url(), data_dir.path()))) {
      _exit(2);
    }
    sentry_util::report_error_message("first");
    sentry_util::report_error_message("second");
    sentry_util::fatal_invariant("then this");
  });
  ASSERT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.exit_code, 1);
  std::vector<std::string> order;
  for (const auto& request : tunnel.requests()) {
    const auto event = read_envelope(request.body).event;
    // A fatal event carries its text in the exception value, while a plain report has it in
    // message.formatted. The prefix keeps the two kinds apart in the compared list.
    order.push_back(event["level"] == "fatal"
                        ? "fatal: " + event["exception"]["values"][0]["value"].get<std::string>()
                        : event["message"]["formatted"].get<std::string>());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "fatal: then this"}));
}

TEST(SentryFatal, FatalInvariantEndsTheProcessEvenWhenTheTunnelIsDown) {
  sentry_test::TemporaryFolder data_dir;
  const auto outcome = sentry_test::run_in_child([&] {
    // Nothing listens on this port, so the post of the fatal event cannot succeed. The exit code
    // must still be 1.
    auto options = options_for(
        "http://127.0.0.1:" + std::to_string(sentry_test::closed_loopback_port()) + "/sentry",
        data_dir.path());
    if (!sentry_util::start_crash_reporting(options)) _exit(2);
    sentry_util::fatal_invariant("no tunnel");
  });
  ASSERT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.exit_code, 1);
}

// The data folder belongs to the fixture, so the crashing child and the parent use the same one.
// That is how a record written by one process reaches the next start.
class SentrySignal : public ::testing::Test {
 protected:
  // This also runs when an ASSERT has left the test early, so reporting started in the parent does
  // not carry over into the next test.
  void TearDown() override { sentry_util::stop_crash_reporting(); }
  std::filesystem::path record_path() const { return data_dir_.path() / kRecordName; }

  sentry_test::TemporaryFolder data_dir_;
};

struct SignalCase {
  const char* name;
  std::function<void()> fail;
  int signal_number;
  std::string type;
};

// Each case has two halves: a child starts reporting and dies by the signal, then the parent
// starts with the same data folder and plays the next run of the program. The tunnel is empty
// after the first half, so the single request at the end must come from the record.
TEST_F(SentrySignal, FatalSignalIsSentAsAFatalEventAtTheNextStart) {
  const std::vector<SignalCase> cases = {
      {"write through a null pointer", [] { write_through_null(); }, SIGSEGV, "SIGSEGV"},
      {"abort", [] { std::abort(); }, SIGABRT, "SIGABRT"},
      {"raised SIGFPE", [] { raise(SIGFPE); }, SIGFPE, "SIGFPE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TunnelStandin tunnel;
    const auto outcome = sentry_test::run_in_child([&] {
      if (!sentry_util::start_crash_reporting(options_for(tunnel.tunnel_url(), data_dir_.path()))) {
        _exit(2);
      }
      c.fail();
      _exit(3);
    });
    // The signal still ends the process as it would have; nothing is posted from the handler.
    ASSERT_TRUE(outcome.signaled);
    EXPECT_EQ(outcome.signal_number, c.signal_number);
    EXPECT_TRUE(tunnel.requests().empty());
    ASSERT_TRUE(std::filesystem::exists(record_path()));

    // The next start: the record is taken at once, the post happens on a thread of its own, so
    // the caller is not held up by a tunnel that does not answer.
    tunnel.hold_answers();
    ASSERT_TRUE(
        sentry_util::start_crash_reporting(options_for(tunnel.tunnel_url(), data_dir_.path())));
    sentry_util::send_pending_signal_report();
    EXPECT_FALSE(std::filesystem::exists(record_path()));
    // The answer count below is read only once the request has arrived. Before that, zero answers
    // would prove nothing about a post under way.
    ASSERT_TRUE(tunnel.wait_for_requests(1));
    EXPECT_EQ(tunnel.answers_sent(), 0u);  // the caller went on while the post was unanswered
    tunnel.release_answers();
    // The held answer is released before this call, because stopping lets a post under way finish.
    // Stopping also gives the next case a fresh start.
    sentry_util::stop_crash_reporting();

    const auto requests = tunnel.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto envelope = read_envelope(requests[0].body);
    ASSERT_EQ(envelope.problem, "");
    const auto& event = envelope.event;
    EXPECT_EQ(event["level"], "fatal");
    EXPECT_EQ(event["release"], "tarova-didi@1.4.0");
    EXPECT_EQ(event["environment"], "real");
    EXPECT_EQ(event["tags"]["isApp"], "true");
    const auto& value = event["exception"]["values"][0];
    EXPECT_EQ(value["type"], c.type);
    EXPECT_EQ(value["mechanism"]["type"], "signalhandler");
    EXPECT_EQ(value["mechanism"]["meta"]["signal"]["number"], c.signal_number);
    EXPECT_TRUE(has_in_app_frame(value));
    ASSERT_FALSE(event["debug_meta"]["images"].empty());
    // Named by its file name alone: this test program is not inside an install prefix.
    EXPECT_EQ(event["debug_meta"]["images"][0]["code_file"],
              std::filesystem::path(sentry_util::executable_path()).filename().string());
  }
}

// Each signal is tried with the library's handler alone and with another one on top. An alternate
// signal stack belongs to a single thread, so the cases on threads from platform::start_thread
// test more than those on the main thread.
TEST_F(SentrySignal, EveryFatalSignalEndsTheProcessWhateverHandlerSitsAboveOurs) {
  const std::vector<SignalCase> cases = {
      {"write through a null pointer", [] { write_through_null(); }, SIGSEGV, "SIGSEGV"},
      {"raised SIGBUS", [] { raise(SIGBUS); }, SIGBUS, "SIGBUS"},
      {"trap instruction", [] { __builtin_trap(); }, SIGILL, "SIGILL"},
      {"division by zero", [] { divide_by(0); }, SIGFPE, "SIGFPE"},
      {"abort", [] { std::abort(); }, SIGABRT, "SIGABRT"},
      {"raised SIGTRAP", [] { raise(SIGTRAP); }, SIGTRAP, "SIGTRAP"},
      {"raised SIGSYS", [] { raise(SIGSYS); }, SIGSYS, "SIGSYS"},
      {"write through a null pointer on a program thread",
       [] { platform::start_thread(write_through_null).join(); }, SIGSEGV, "SIGSEGV"},
      {"stack overflow on a program thread",
       [] { platform::start_thread(overflow_the_stack).join(); }, SIGSEGV, "SIGSEGV"},
  };
  for (const auto& c : cases) {
    for (const bool above : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (above ? ", a handler above ours" : ""));
      // The folder is shared by all the cases, so the old record has to go; otherwise a record
      // from the previous round could pass for this one.
      std::filesystem::remove(record_path());
      TunnelStandin tunnel;
      const auto outcome = sentry_test::run_in_child(
          [&] {
            if (!sentry_util::start_crash_reporting(
                    options_for(tunnel.tunnel_url(), data_dir_.path()))) {
              _exit(2);
            }
            if (above) {
              install_handler_above_ours(c.signal_number);
              // The handler above is installed first, because it is the one lacking SA_ONSTACK.
              // The stack overflow case depends on this step to have a stack its handler can run
              // on.
              sentry_util::let_handlers_above_use_signal_stacks();
            }
            c.fail();
            _exit(3);
          },
          std::chrono::seconds(10));
      // When a handler returns from a real fault, the faulting instruction runs again, so a
      // handler that neither ends the process nor restores the default action could loop forever.
      // The ten second limit turns that into a failed check.
      ASSERT_FALSE(outcome.hung) << "the process froze instead of ending";
      ASSERT_TRUE(outcome.signaled);
      EXPECT_EQ(outcome.signal_number, c.signal_number);
      std::ifstream in(record_path());
      // The extra parentheses keep this from being parsed as a function declaration. A missing
      // file gives an empty text here.
      const std::string text((std::istreambuf_iterator<char>(in)), {});
      const auto record = sentry_util::parse_signal_record(text);
      ASSERT_TRUE(record.has_value()) << "no record left for the next start";
      EXPECT_EQ(sentry_util::signal_name(record->signal_number), c.type);
    }
  }
}

// The last text has the shape of a record, but -1 is not a signal number. All four must be removed
// all the same, or they would be read again at each start.
TEST_F(SentrySignal, UnusableRecordIsRemovedAndNotSent) {
  TunnelStandin tunnel;
  for (const char* text : {"", "garbage\n", "signal x\n", "signal -1\nframe 0x10\n"}) {
    SCOPED_TRACE(text);
    std::ofstream(record_path()) << text;
    ASSERT_TRUE(
        sentry_util::start_crash_reporting(options_for(tunnel.tunnel_url(), data_dir_.path())));
    sentry_util::send_pending_signal_report();
    EXPECT_FALSE(std::filesystem::exists(record_path()));
  }
  // The marker gives wait_for_reports something to wait for. As it is the only request, none of
  // the four records was posted.
  sentry_util::report_error_message("marker");
  ASSERT_TRUE(sentry_util::wait_for_reports(std::chrono::seconds(20)));
  const auto requests = tunnel.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(read_envelope(requests[0].body).event["message"]["formatted"], "marker");
}

// The pc line equals the third frame, 0x5555000012f0, so the two frames before it are dropped and
// two of the four remain. The last line of the text fits no known form and must not spoil the
// rest.
TEST(SentrySignalRecord, FramesStartAtTheInterruptedInstructionAndMapToObjects) {
  const auto record = sentry_util::parse_signal_record(
      "signal-record 1\n"
      "signal 11\ncode 1\naddress 0x0\npc 0x5555000012f0\n"
      "time 1700000000 5000\n"
      "release tarova-didi@1.3.0\n"
      "exe /opt/tarova/app\n"
      "frame 0x5555000011a0\n"  // the handler
      "frame 0x7fff00001010\n"  // the trampoline
      "frame 0x5555000012f0\n"
      "frame 0x7fff00002000\n"
      "map 7fff00001000-7fff00003000 r-xp 00001000 08:01 42 /lib/libc.so.6\n"
      "map 555500001000-555500002000 r-xp 00001000 08:01 7 /opt/tarova/app (deleted)\n"
      "map 7ffff7fc1000-7ffff7fc3000 r-xp 00000000 00:00 0 [vdso]\n"
      "not a line\n");
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->signal_number, 11);
  EXPECT_EQ(record->release, "tarova-didi@1.3.0");

  const auto modules = sentry_util::modules_of_record(*record);
  // Of the three mappings only the two with a file become modules, in order of address: the
  // program comes first although its line is second.
  ASSERT_EQ(modules.size(), 2u);
  // The " (deleted)" mark, which the kernel adds when a mapped file has been removed, is not part
  // of the path.
  EXPECT_EQ(modules[0].code_file, "/opt/tarova/app");
  // The file offset is taken off the start of the mapping: 0x555500001000 - 0x1000 =
  // 0x555500000000. The size below runs from there to the end of the mapping: 0x555500002000 -
  // 0x555500000000 = 0x2000.
  EXPECT_EQ(modules[0].image_addr, 0x555500000000u);
  EXPECT_EQ(modules[0].image_size, 0x2000u);
  EXPECT_EQ(modules[1].code_file, "/lib/libc.so.6");

  const auto event = sentry_util::signal_event(*record, modules);
  EXPECT_EQ(event.level, "fatal");
  // The release comes from the record, so the event names the version that crashed even when a
  // newer one sends it.
  EXPECT_EQ(event.release, "tarova-didi@1.3.0");
  // The second number of the time line is in nanoseconds: 5000 ns are 5 µs, hence the fraction
  // .000005.
  EXPECT_EQ(event.timestamp, "2023-11-14T22:13:20.000005Z");
  ASSERT_TRUE(event.exception.has_value());
  EXPECT_EQ(event.exception->value, "Fatal signal SIGSEGV at address 0x0");
  const auto& frames = event.exception->frames;
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].instruction_addr, 0x5555000012f0u);
  EXPECT_TRUE(frames[0].in_app);
  // 0x7fff00002000 lies between 0x7fff00001000 and 0x7fff00003000, the range of the libc mapping.
  // Its file is not the one on the exe line, so the frame is not in_app.
  EXPECT_EQ(frames[1].package, "/lib/libc.so.6");
  EXPECT_FALSE(frames[1].in_app);
}

}  // namespace
