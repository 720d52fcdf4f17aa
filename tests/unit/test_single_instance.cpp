/*
 * Tests how launches of one program find each other through a lock and a socket in a private
 * folder, and how a later launch hands its arguments to the running one. Acquiring yields a role:
 * the primary then listens, and its callback runs on the test thread's main context, while a
 * secondary sends and waits for an answer. Since both sides live in one process here, the blocking
 * send goes to a worker thread while the test thread runs the context. Other tests speak to the
 * socket directly, or fork children to play a dead instance, a frozen one or another user.
 */
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/glib_owned.hpp"
#include "platform/single_instance.hpp"

namespace platform {
// Must stand in the enum's own namespace, where GoogleTest's argument-dependent lookup finds it.
void PrintTo(InstanceRole role, std::ostream* os) {
  *os << (role == InstanceRole::Primary     ? "Primary"
          : role == InstanceRole::Secondary ? "Secondary"
          : role == InstanceRole::Blocked   ? "Blocked"
                                            : "Failed");
}
}  // namespace platform

namespace {

namespace fs = std::filesystem;
using platform::HandOverResult;
using platform::InstanceRole;
using platform::SecondLaunch;
using platform::SingleInstance;
using platform::SingleInstanceOptions;

// Also the name of the instance folder below the runtime folder, which is how the tests build the
// paths of "lock" and "socket" by hand.
constexpr const char* kId = "com.tarova-didi";

// A fresh runtime folder per test, short enough for a socket path.
class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/tdsi-XXXXXX";
    path_ = ::mkdtemp(tmpl);
  }
  ~TempDir() {
    // The overload with an error code keeps a failed clean-up from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A private main context, the thread default for the test's lifetime, like the main loop is for
// the program.
class MainContext {
 public:
  // Tests declare this before they call listen, so that the listener's events are served by this
  // context. It also goes out of scope after the instances declared below it.
  MainContext() : owned_(g_main_context_new()), context_(owned_.get()) {
    g_main_context_push_thread_default(context_);
  }
  ~MainContext() {
    // Runs whatever is still ready before the context stops being the thread default and is
    // released.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
  }

  // Runs `work` on another thread while this one runs the context, as the main loop would while
  // another process talks to it.
  template <typename T>
  T pump_while(std::function<T()> work) {
    // The worker stores the result before it sets this flag, and the result is read only after the
    // join, so the result itself needs no lock.
    std::atomic<bool> done{false};
    T result{};
    std::thread worker([&] {
      result = work();
      done = true;
      // The loop below may be asleep in a blocking iteration, and setting the flag alone would not
      // end that. If the wakeup comes between the loop's test and its next iteration, GLib makes
      // that iteration return at once, so it is not lost.
      g_main_context_wakeup(context_);
    });
    while (!done) g_main_context_iteration(context_, TRUE);
    worker.join();
    // Events that became ready just as the worker ended are handled here, so callers can check
    // their counters right after this returns.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    return result;
  }

 private:
  // Declared before context_, because members are initialised in this order and context_ is taken
  // from it.
  platform::glib::OwnedMainContext owned_;
  GMainContext* context_;
};

SingleInstanceOptions options_in(const TempDir& dir) {
  SingleInstanceOptions options;
  options.runtime_dir = dir.path();
  return options;
}

SecondLaunch sample_launch() {
  return {{"/usr/bin/tarova-didi", "tarova-didi://app/docs"}, "/home/someone", "launcher-42"};
}

// What a peer that speaks the socket directly gets back: the receipt, the refusal, or an end
// without either.
enum class PeerOutcome { Confirmed, Refused, ClosedWithoutReceipt, CouldNotConnect };

// Goes round the client class so that bytes it would not produce can reach the listener. It blocks
// until an answer, the end of the connection or the timeout, so it has to run inside pump_while.
PeerOutcome raw_exchange(const fs::path& socket, std::string_view bytes) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The address was zeroed, so copying one byte less than the field holds leaves it terminated. A
  // longer path would be cut short, which is why the temporary folder's name is kept brief.
  std::strncpy(addr.sun_path, socket.c_str(), sizeof(addr.sun_path) - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    ::close(fd);
    return PeerOutcome::CouldNotConnect;
  }
  (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  ::shutdown(fd, SHUT_WR);
  // Only the writing side has been shut: the listener sees the end of the bytes, yet its reply can
  // still come back. The wait is limited to five seconds.
  pollfd p{fd, POLLIN, 0};
  char reply = 0;
  // poll also reports a closed connection as readable; recv then returns 0 and this stays false. A
  // timeout ends the same way, so the caller cannot tell silence from a close.
  const bool answered = ::poll(&p, 1, 5000) == 1 && ::recv(fd, &reply, 1, 0) == 1;
  ::close(fd);
  if (answered && reply == platform::kHandOverReceived) return PeerOutcome::Confirmed;
  if (answered && reply == platform::kHandOverRefused) return PeerOutcome::Refused;
  return PeerOutcome::ClosedWithoutReceipt;
}

// The count takes in the program path: 5001 gives 5000 arguments after it, which is the number the
// refusal text names.
SecondLaunch launch_with_args(std::size_t count) {
  SecondLaunch launch{{"/usr/bin/tarova-didi"}, "/", ""};
  launch.args.resize(count, "x");
  return launch;
}

TEST(SecondLaunchWire, RoundTripsAnyBytes) {
  // The lengths must be carried explicitly for these to survive: one argument has a zero byte
  // inside, built with its size because a plain literal would end there, and one has 70000 bytes,
  // more than a 16-bit length can express.
  const std::vector<SecondLaunch> launches = {
      sample_launch(),
      {{}, "", ""},
      {{"", std::string("a\0b", 3), "\xff\xfe not UTF-8", std::string(70000, 'x')},
       "/tmp/\xe9",
       ""},
  };
  for (const auto& launch : launches) {
    const auto decoded = platform::decode_second_launch(platform::encode_second_launch(launch));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, launch);
  }
}

TEST(SecondLaunch, ArgumentsAreThoseAfterTheProgramPath) {
  EXPECT_TRUE(SecondLaunch{}.arguments().empty());
  // The extra parentheses keep the preprocessor from splitting the braced list at its commas.
  EXPECT_TRUE((SecondLaunch{{"/usr/bin/tarova-didi"}, "/", ""}.arguments().empty()));
  const SecondLaunch launch = sample_launch();
  ASSERT_EQ(launch.arguments().size(), 1u);
  EXPECT_EQ(launch.arguments()[0], "tarova-didi://app/docs");
}

TEST(SecondLaunchWire, RefusesAnythingOutOfPlace) {
  const std::string good = platform::encode_second_launch(sample_launch());
  // Overwrites bytes 4 to 7, the length field, with the highest byte first. The field counts what
  // follows the eight-byte header: for a message of 100 bytes the right value is 92, and the rows
  // below put in 91 and 100.
  auto with_length = [&](std::uint32_t length) {
    std::string m = good;
    for (int i = 0; i < 4; ++i) m[4 + i] = static_cast<char>((length >> (24 - 8 * i)) & 0xFF);
    return m;
  };
  std::string bad_magic = good;
  bad_magic[0] = 'X';
  std::string huge_count = good;
  // Byte 8 is the first after the header and the highest of the argument count, so the count
  // becomes enormous while the message stays small.
  huge_count[8] = '\x7f';
  std::string long_arg = good;
  long_arg[12] = '\x7f';  // first argument's length far beyond the message
  const std::vector<std::pair<const char*, std::string>> rows = {
      {"empty", ""},
      {"header only", good.substr(0, 8)},
      {"truncated", good.substr(0, good.size() - 1)},
      {"bytes left over", good + "!"},
      {"wrong magic", bad_magic},
      {"length says less", with_length(static_cast<std::uint32_t>(good.size() - 9))},
      {"length says more", with_length(static_cast<std::uint32_t>(good.size()))},
      {"length beyond the limit", with_length(0xFFFFFFFF)},
      {"argument count beyond the limit", huge_count},
      {"argument longer than the message", long_arg},
      {"JSON instead", R"({"args":["x"],"cwd":"/"})"},
  };
  for (const auto& [name, message] : rows) {
    EXPECT_FALSE(platform::decode_second_launch(message)) << name;
  }
}

TEST(SingleInstance, ASecondLaunchHandsItsArgumentsToTheFirst) {
  TempDir dir;
  MainContext context;
  auto first = SingleInstance::acquire(kId, options_in(dir));
  ASSERT_EQ(first->role(), InstanceRole::Primary);
  std::vector<SecondLaunch> received;
  // Listening has to start before the next acquire: a lock whose holder does not listen is waited
  // for, and does not give the Secondary role.
  first->listen([&](SecondLaunch launch) { received.push_back(std::move(launch)); });

  auto second = SingleInstance::acquire(kId, options_in(dir));
  ASSERT_EQ(second->role(), InstanceRole::Secondary);
  // send waits for a reply that only the running context can produce, so calling it directly on
  // this thread would end without one. The callback runs on this thread, so the list can be read
  // afterwards without a lock.
  EXPECT_TRUE(context.pump_while<bool>(
      [&] { return second->send(sample_launch()) == HandOverResult::Received; }));
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0], sample_launch());

  // Every further launch is handed over as well.
  auto third = SingleInstance::acquire(kId, options_in(dir));
  ASSERT_EQ(third->role(), InstanceRole::Secondary);
  const SecondLaunch bare{{"/usr/bin/tarova-didi"}, "/", ""};
  EXPECT_TRUE(
      context.pump_while<bool>([&] { return third->send(bare) == HandOverResult::Received; }));
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[1], bare);
}

TEST(SingleInstance, TheInstanceFolderIsPrivate) {
  TempDir dir;
  auto first = SingleInstance::acquire(kId, options_in(dir));
  ASSERT_EQ(first->role(), InstanceRole::Primary);
  struct stat st {};
  ASSERT_EQ(::stat((dir.path() / kId).c_str(), &st), 0);
  // The folder must have exactly these rights, while for the socket below it is enough that group
  // and others have none.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(first->socket_path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0077, 0u);
}

TEST(SingleInstance, WhatAnEarlierInstanceLeftBehindNeverBlocksANewOne) {
  struct Row {
    const char* name;
    std::function<void(const fs::path& instance_dir)> leave_behind;
  };
  const std::vector<Row> rows = {
      {"socket of a listener that is gone",
       [](const fs::path& d) {
         // Closing a bound socket does not remove its file, so the path stays behind with nobody
         // to accept a connection.
         int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un addr{};
         addr.sun_family = AF_UNIX;
         std::strncpy(addr.sun_path, (d / "socket").c_str(), sizeof(addr.sun_path) - 1);
         ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
         ::listen(fd, 1);
         ::close(fd);
       }},
      {"a regular file in the socket's place",
       [](const fs::path& d) {
         ::close(::open((d / "socket").c_str(), O_CREAT | O_WRONLY, 0600));
       }},
      {"an instance that died without cleaning up",
       [](const fs::path& d) {
         // The child leaves through _exit, which runs no destructors: the kernel drops its lock,
         // but its files remain. It never calls listen, yet the socket is expected to exist
         // afterwards, so acquiring alone must already create it.
         const pid_t child = ::fork();
         if (child == 0) {
           SingleInstanceOptions o;
           o.runtime_dir = d.parent_path();
           auto dead = SingleInstance::acquire(kId, o);
           ::_exit(dead->role() == InstanceRole::Primary ? 0 : 1);  // no release, no unlink
         }
         // Waiting here makes sure the child's lock is gone before the test tries to acquire it.
         int status = 0;
         ::waitpid(child, &status, 0);
         ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    MainContext context;
    const fs::path instance_dir = dir.path() / kId;
    ASSERT_EQ(::mkdir(instance_dir.c_str(), 0700), 0);
    row.leave_behind(instance_dir);
    // An ASSERT that fails inside leave_behind returns only from that lambda, so the leftover is
    // confirmed here before it is relied on.
    ASSERT_TRUE(fs::exists(fs::symlink_status(instance_dir / "socket")));

    auto first = SingleInstance::acquire(kId, options_in(dir));
    ASSERT_EQ(first->role(), InstanceRole::Primary);
    int calls = 0;
    first->listen([&](SecondLaunch) { ++calls; });
    auto second = SingleInstance::acquire(kId, options_in(dir));
    // Reaching the Secondary role shows that the leftover was replaced by a socket that accepts
    // connections.
    ASSERT_EQ(second->role(), InstanceRole::Secondary);
    EXPECT_TRUE(context.pump_while<bool>(
        [&] { return second->send(sample_launch()) == HandOverResult::Received; }));
    EXPECT_EQ(calls, 1);
  }
}

TEST(SingleInstance, AMalformedMessageIsIgnoredAndTheNextLaunchStillArrives) {
  TempDir dir;
  MainContext context;
  auto first = SingleInstance::acquire(kId, options_in(dir));
  ASSERT_EQ(first->role(), InstanceRole::Primary);
  int calls = 0;
  first->listen([&](SecondLaunch) { ++calls; });

  const std::string good = platform::encode_second_launch(sample_launch());
  std::string oversized = good;
  // Sets the highest byte of the length field and leaves the magic intact, so the message is
  // recognised but announces far more than is accepted.
  oversized[4] = '\x7f';
  struct Row {
    const char* name;
    std::string bytes;
    PeerOutcome outcome;  // one in our form is told it was refused; anything else just ends
  };
  // The truncated row begins in the right form too, but its announced bytes never arrive, so it
  // ends without a reply like the foreign ones. A refusal is expected only where the listener can
  // judge the size, the count or the leftover bytes.
  const std::vector<Row> rows = {
      {"nothing at all", "", PeerOutcome::ClosedWithoutReceipt},
      {"garbage", "hello, instance", PeerOutcome::ClosedWithoutReceipt},
      {"JSON", R"({"args":["/usr/bin/tarova-didi","tarova-didi://app/x"],"cwd":"/"})",
       PeerOutcome::ClosedWithoutReceipt},
      {"truncated", good.substr(0, good.size() / 2), PeerOutcome::ClosedWithoutReceipt},
      {"bytes left over", good + "more", PeerOutcome::Refused},
      {"announces more than the limit", oversized, PeerOutcome::Refused},
      {"more arguments than it takes",
       platform::encode_second_launch(launch_with_args(platform::kMaxHandOverArgs + 1)),
       PeerOutcome::Refused},
  };
  for (const auto& row : rows) {
    // The lambda owns a copy of the bytes, which keeps them alive for the string_view that
    // raw_exchange takes.
    const auto outcome = context.pump_while<PeerOutcome>(
        [&, bytes = row.bytes] { return raw_exchange(first->socket_path(), bytes); });
    EXPECT_EQ(outcome, row.outcome) << row.name;
  }
  EXPECT_EQ(calls, 0);

  auto second = SingleInstance::acquire(kId, options_in(dir));
  ASSERT_EQ(second->role(), InstanceRole::Secondary);
  EXPECT_TRUE(context.pump_while<bool>(
      [&] { return second->send(sample_launch()) == HandOverResult::Received; }));
  EXPECT_EQ(calls, 1);
}

// A launch with more than the running instance takes is not sent at all: the launch learns at
// once what was too much, instead of waiting for an answer that cannot come.
TEST(SingleInstance, ALaunchOverTheLimitsIsNotSentAndSaysWhatWasTooMuch) {
  TempDir dir;
  MainContext context;
  auto first = SingleInstance::acquire(kId, options_in(dir));
  ASSERT_EQ(first->role(), InstanceRole::Primary);
  int calls = 0;
  first->listen([&](SecondLaunch) { ++calls; });

  // This one argument fills the byte limit by itself, so the program path and the folder push the
  // launch over it.
  const SecondLaunch long_line{
      {"/usr/bin/tarova-didi", std::string(platform::kMaxHandOverBytes, 'a')}, "/", ""};
  struct Row {
    const char* name;
    SecondLaunch launch;
    const char* said;
  };
  const std::vector<Row> rows = {
      {"5000 arguments", launch_with_args(5001), "5000 arguments, more than the 4095"},
      {"a command line over the byte limit", long_line, "bytes"},
  };
  for (const auto& row : rows) {
    const auto refusal = platform::hand_over_refusal(row.launch);
    ASSERT_TRUE(refusal) << row.name;
    EXPECT_NE(refusal->find(row.said), std::string::npos) << *refusal;
    auto launch = SingleInstance::acquire(kId, options_in(dir));
    ASSERT_EQ(launch->role(), InstanceRole::Secondary);
    // Called without running the context on purpose: the result has to come from the size check
    // alone, since nobody would answer here.
    EXPECT_EQ(launch->send(row.launch), HandOverResult::TooLarge) << row.name;
  }
  // Exactly the maximum is accepted, while the malformed-message test above shows that one more is
  // refused.
  EXPECT_FALSE(platform::hand_over_refusal(launch_with_args(platform::kMaxHandOverArgs)));
  EXPECT_FALSE(platform::hand_over_refusal(sample_launch()));

  // The barrier: a launch within the limits still arrives, and is the only one that did.
  auto next = SingleInstance::acquire(kId, options_in(dir));
  EXPECT_TRUE(context.pump_while<bool>(
      [&] { return next->send(sample_launch()) == HandOverResult::Received; }));
  EXPECT_EQ(calls, 1);
}

TEST(SingleInstance, ReleaseLetsASuccessorBecomeTheRunningInstance) {
  TempDir dir;
  MainContext context;
  auto first = SingleInstance::acquire(kId, options_in(dir));
  ASSERT_EQ(first->role(), InstanceRole::Primary);
  first->listen([](SecondLaunch) {});
  first->release();
  // The path can still be asked for after the release, but the entry it names must be gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(first->socket_path())));

  // The first object is still alive at this point, so it is release that gives up the lock, and
  // not the destructor.
  auto successor = SingleInstance::acquire(kId, options_in(dir));
  EXPECT_EQ(successor->role(), InstanceRole::Primary);
  // The released instance no longer touches the successor's socket, not even when it goes.
  first.reset();
  EXPECT_TRUE(fs::exists(successor->socket_path()));
}

TEST(SingleInstance, ReleasingFromTheCallbackIsSafe) {
  TempDir dir;
  MainContext context;
  auto first = SingleInstance::acquire(kId, options_in(dir));
  int calls = 0;
  // The release happens while the listener is still handling this launch. The sender must get its
  // receipt all the same, and the lock must be free for the acquire at the end.
  first->listen([&](SecondLaunch) {
    ++calls;
    first->release();
  });
  auto second = SingleInstance::acquire(kId, options_in(dir));
  ASSERT_EQ(second->role(), InstanceRole::Secondary);
  EXPECT_TRUE(context.pump_while<bool>(
      [&] { return second->send(sample_launch()) == HandOverResult::Received; }));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(SingleInstance::acquire(kId, options_in(dir))->role(), InstanceRole::Primary);
}

TEST(SingleInstance, ALockHeldByAnInstanceThatNeverListensNorEndsBlocksTheLaunch) {
  TempDir dir;
  const fs::path instance_dir = dir.path() / kId;
  ASSERT_EQ(::mkdir(instance_dir.c_str(), 0700), 0);
  // Takes the lock by hand and creates no socket, so a launch finds the lock held and nothing to
  // connect to.
  const int lock = ::open((instance_dir / "lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  auto options = options_in(dir);
  // Gives up after about 20 ms instead of the default wait, trying again every millisecond.
  options.wait_for_instance_ms = 20;
  options.retry_interval_ms = 1;
  EXPECT_EQ(SingleInstance::acquire(kId, options)->role(), InstanceRole::Blocked);
  ::close(lock);
  // Closing the descriptor dropped the flock, so the same short wait is now enough to become the
  // running instance.
  EXPECT_EQ(SingleInstance::acquire(kId, options)->role(), InstanceRole::Primary);
}

// Once the program has decided to end, a launch is not handed to it: a hand-over under way is let
// go unanswered, and a new launch waits for the lock and becomes the running instance itself.
TEST(SingleInstance, AnInstanceThatStopsTakingLaunchesIsWaitedForAndSucceeded) {
  TempDir dir;
  MainContext context;
  auto first = SingleInstance::acquire(kId, options_in(dir));
  ASSERT_EQ(first->role(), InstanceRole::Primary);
  int calls = 0;
  first->listen([&](SecondLaunch) { ++calls; });
  // Acquired before the stop, so it already has the Secondary role when the running instance turns
  // launches away.
  auto under_way = SingleInstance::acquire(kId, options_in(dir));
  ASSERT_EQ(under_way->role(), InstanceRole::Secondary);

  first->stop_taking_launches();
  EXPECT_EQ(context.pump_while<HandOverResult>([&] { return under_way->send(sample_launch()); }),
            HandOverResult::Refused);
  EXPECT_EQ(calls, 0);

  // Shared with the thread below, hence atomic. The role is a plain value because it is read only
  // after the join.
  std::atomic<bool> released{false};
  std::atomic<bool> acquired_before_release{false};
  std::optional<InstanceRole> role;
  std::thread next([&] {
    // Uses the default wait, which has to outlast the 200 ms that the lock stays held below;
    // otherwise the role would come back as Blocked.
    auto successor = SingleInstance::acquire(kId, options_in(dir));
    acquired_before_release = !released;
    role = successor->role();
  });
  // Whenever the launch looks, the lock is still held and nobody listens.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Set before the release, not after: the successor may get the lock the moment it is free, and
  // would then still read false and be reported as having come too early.
  released = true;
  first->release();
  next.join();
  EXPECT_EQ(role, InstanceRole::Primary);
  EXPECT_FALSE(acquired_before_release);
  EXPECT_EQ(calls, 0);
}

// The running instance keeps its lock and socket but its loop no longer runs (it is frozen or
// stopped): the first launches' connections wait in its queue, unread, until the queue is full
// and connecting itself would wait. Every launch must still end, saying it was not taken.
TEST(SingleInstance, LaunchesThatTheRunningInstanceNeverTakesFailWithinTheReplyTime) {
  TempDir dir;
  auto options = options_in(dir);
  options.reply_timeout_ms = 200;
  // Each launch may use up its 200 ms, so a good run needs roughly 24 × 200 ms, or about 5
  // seconds, well within the parent's 60.
  constexpr int kLaunches = 24;  // more than the listener's queue holds
  // Everything happens in a child so that a send which never returns can be killed instead of
  // hanging the whole test program.
  const pid_t child = ::fork();
  if (child == 0) {
    MainContext context;  // never run
    auto first = SingleInstance::acquire(kId, options);
    // Each exit code names the step that went wrong: 100 for no primary, 101 for a launch that was
    // taken after all, 102 for a launch that was not secondary, 103 for a result other than
    // NoAnswer.
    if (first->role() != InstanceRole::Primary) ::_exit(100);
    first->listen([](SecondLaunch) { ::_exit(101); });
    for (int i = 0; i < kLaunches; ++i) {
      auto launch = SingleInstance::acquire(kId, options);
      if (launch->role() != InstanceRole::Secondary) ::_exit(102);
      if (launch->send(sample_launch()) != HandOverResult::NoAnswer) ::_exit(103);
    }
    ::_exit(0);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  pid_t ended = 0;
  for (int waited_ms = 0; waited_ms < 60000; waited_ms += 20) {
    // With WNOHANG this gives 0 while the child still runs, so any other value ends the wait; 0
    // after the loop means that the time ran out.
    if ((ended = ::waitpid(child, &status, WNOHANG)) != 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (ended == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    FAIL() << "a launch waited for ever on the running instance";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(SingleInstance, RefusesAnInstanceFolderItCannotTrust) {
  struct Row {
    const char* name;
    bool needs_root;
    std::function<void(const fs::path& runtime, const fs::path& instance_dir)> prepare;
    InstanceRole expected;
  };
  // Only the folder that is ours but open to others still leads to Primary. That row sets 0777
  // with chmod because the umask would take bits away from the mode given to mkdir.
  const std::vector<Row> rows = {
      {"a symbolic link to another folder", false,
       [](const fs::path& runtime, const fs::path& d) {
         fs::create_directory(runtime / "elsewhere");
         fs::create_directory_symlink(runtime / "elsewhere", d);
       },
       InstanceRole::Failed},
      {"a regular file", false,
       [](const fs::path&, const fs::path& d) {
         ::close(::open(d.c_str(), O_CREAT | O_WRONLY, 0600));
       },
       InstanceRole::Failed},
      {"our own folder open to others (tightened)", false,
       [](const fs::path&, const fs::path& d) {
         ::mkdir(d.c_str(), 0700);
         ::chmod(d.c_str(), 0777);
       },
       InstanceRole::Primary},
      {"another user's folder", true,
       [](const fs::path&, const fs::path& d) {
         ::mkdir(d.c_str(), 0700);
         ASSERT_EQ(::chown(d.c_str(), 65534, 65534), 0);
       },
       InstanceRole::Failed},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Giving a folder to another user takes root, so without it that row is passed over and the
    // others still run.
    if (row.needs_root && ::geteuid() != 0) continue;
    TempDir dir;
    const fs::path instance_dir = dir.path() / kId;
    row.prepare(dir.path(), instance_dir);
    EXPECT_EQ(SingleInstance::acquire(kId, options_in(dir))->role(), row.expected);
  }
  TempDir dir;
  // The id becomes part of a path: "../escape" would lead out of the runtime folder, and an empty
  // id would name the runtime folder itself.
  EXPECT_EQ(SingleInstance::acquire("../escape", options_in(dir))->role(), InstanceRole::Failed);
  EXPECT_EQ(SingleInstance::acquire("", options_in(dir))->role(), InstanceRole::Failed);
}

// A child process under uid 65534 tries to hand a launch over. Built before the fork so that the
// child makes only system calls.
enum ChildExit {
  // Starts at 1 so that an exit status of 0 matches none of the outcomes.
  kChildConfirmed = 1,
  kChildRefused = 2,
  kChildNoConnect = 3,
  kChildSetupFailed = 4
};

int run_as_other_user(const fs::path& socket, bool keep_file_access_as_root) {
  const std::string message = platform::encode_second_launch(sample_launch());
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socket.c_str(), sizeof(addr.sun_path) - 1);
  const pid_t child = ::fork();
  if (child == 0) {
    // Keeping the saved uid 0 lets the child take back file-system rights (fsuid 0) while the
    // kernel still reports the peer as uid 65534: this reaches the listener's own check.
    const uid_t saved = keep_file_access_as_root ? 0 : 65534;
    // The group has to change first, because once the effective uid is no longer 0 the process may
    // not switch its groups.
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, saved) != 0) {
      ::_exit(kChildSetupFailed);
    }
    if (keep_file_access_as_root) {
      ::setfsuid(0);
      // setfsuid reports no errors; it returns the previous value. Passing the invalid id -1
      // changes nothing and so reads back the current one, which must be 0 for the child to reach
      // the socket.
      if (static_cast<int>(::setfsuid(static_cast<uid_t>(-1))) != 0) ::_exit(kChildSetupFailed);
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
      ::_exit(kChildNoConnect);
    (void)::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
    pollfd p{fd, POLLIN, 0};
    char reply = 0;
    // A refusal byte, a closed connection and five seconds of silence all count as refused; only
    // the receipt counts as confirmed.
    const bool confirmed = ::poll(&p, 1, 5000) == 1 && ::recv(fd, &reply, 1, 0) == 1 &&
                           reply == platform::kHandOverReceived;
    ::_exit(confirmed ? kChildConfirmed : kChildRefused);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child ended by a signal has no exit status, and -1 matches none of the expected codes.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SingleInstance, APeerOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a child under another uid";
  struct Row {
    const char* name;
    bool keep_file_access_as_root;
    int expected_exit;
  };
  for (const Row& row : {
           // The instance folder admits only its owner, so connect fails on the path before the
           // listener sees anything.
           Row{"cannot even reach the socket", false, kChildNoConnect},
           Row{"reaches the socket, refused by its credentials", true, kChildRefused},
       }) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    MainContext context;
    auto first = SingleInstance::acquire(kId, options_in(dir));
    ASSERT_EQ(first->role(), InstanceRole::Primary);
    int calls = 0;
    first->listen([&](SecondLaunch) { ++calls; });
    // The fork happens on the worker thread while this one serves the listener. A child of a
    // process with several threads may inherit locks that nobody will release, which is why it
    // keeps to system calls.
    const int exit_code = context.pump_while<int>(
        [&] { return run_as_other_user(first->socket_path(), row.keep_file_access_as_root); });
    EXPECT_EQ(exit_code, row.expected_exit);
    EXPECT_EQ(calls, 0);
  }
}

}  // namespace
