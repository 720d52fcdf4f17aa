#include "sentry_util/sentry_util.hpp"

#include <cxxabi.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/regular_file.hpp"
#include "sentry_util/event.hpp"
#include "sentry_util/report_privacy.hpp"
#include "sentry_util/report_queue.hpp"
#include "sentry_util/signal_record.hpp"
#include "sentry_util/system_info.hpp"
#include "sentry_util/tunnel_transport.hpp"

namespace sentry_util {
namespace {

constexpr const char* kSignalRecordName = "native-crash.pending";
constexpr std::uintmax_t kMaxSignalRecordBytes = 1 << 20;
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};
constexpr std::size_t kFatalSignalCount = std::size(kFatalSignals);
static_assert(kMaxQueuedReports > 0);

// A fatal failure waits this long for the reports made before it, so that they arrive first.
constexpr auto kEarlierReportsWait = std::chrono::seconds(5);
// A second thread that fails while the first is reporting waits for it to end the process, but
// not for ever: the first could be stuck.
constexpr auto kRecordingWait = std::chrono::seconds(2);
constexpr long kReportingWaitMarginSeconds = 5;

// Immutable once built, but for the report queue, which has a lock of its own; replaced as a
// whole, so a reporter holds a consistent copy.
struct Client {
  TunnelTransport transport;
  Scope scope;
  std::string data_dir;
  PrivateFolders private_folders;
  bool debug_output = true;
  std::shared_ptr<ReportQueue> reports;
};

std::mutex g_client_lock;
std::shared_ptr<const Client> g_client;  // guarded by g_client_lock

// The hooks this module replaced, to put back on stop.
struct InstalledHooks {
  bool installed = false;
  std::terminate_handler previous_terminate = nullptr;
  struct sigaction previous_actions[kFatalSignalCount];
};
std::mutex g_hooks_lock;
InstalledHooks g_hooks;  // guarded by g_hooks_lock

// Only one fatal report per process; a second failing thread waits for the first to end it.
std::atomic<bool> g_fatal_reported{false};
// The thread that records a fatal signal (0: none yet).
std::atomic<pid_t> g_recording_thread{0};
thread_local bool t_in_fatal_path = false;

// The handler may run on a blown stack, so the main thread gets an alternate one.
alignas(16) char g_signal_stack[64 * 1024];

std::shared_ptr<const Client> current_client() {
  std::lock_guard lock(g_client_lock);
  return g_client;
}

void debug_line(const Client& client, const std::string& text) {
  if (client.debug_output) std::fprintf(stderr, "[sentry] %s\n", text.c_str());
}

// Every report leaves through here, so this is where what it must not carry is taken out.
void capture(const Client& client, Event event, std::vector<ModuleImage> modules) {
  debug_line(client, "sending " + event.level + " event " + event.event_id);
  scrub_report(event, modules, client.private_folders);
  const std::string payload = to_wire_json(event_payload(event, client.scope, modules));
  client.transport.send(event_envelope(event.event_id, payload));
}

std::string signal_record_path(const std::string& data_dir) {
  return (std::filesystem::path(data_dir) / kSignalRecordName).string();
}

std::string demangled_type_name(const std::type_info* type) {
  if (type == nullptr) return "unknown exception";
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), &std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type->name());
}

// Posts the fatal event on the failing thread, then ends the process without running exit
// handlers or abort(), so that no second report (a signal record) follows this one.
[[noreturn, gnu::noinline]] void report_fatal_and_exit(const std::string& type,
                                                       const std::string& value,
                                                       const char* mechanism, int skip_frames) {
  if (t_in_fatal_path) _exit(1);  // failed again while reporting: give up at once
  t_in_fatal_path = true;
  auto client = current_client();
  if (g_fatal_reported.exchange(true)) {
    // The first failing thread ends the process once its post is answered or times out.
    const long limit =
        (client ? client->transport.time_limit_seconds() : 30) + kReportingWaitMarginSeconds;
    std::this_thread::sleep_for(std::chrono::seconds(limit));
    _exit(1);
  }
  std::fprintf(stderr, "fatal failure: %s: %s\n", type.c_str(), value.c_str());
  try {
    if (client) {
      client->reports->wait_until_idle(kEarlierReportsWait);
      const auto modules = loaded_modules();
      Event event;
      event.event_id = new_event_id();
      event.timestamp = rfc3339_now();
      event.level = "fatal";
      event.exception =
          ExceptionInfo{type, value, mechanism, nullptr, capture_stack(skip_frames + 1, modules)};
      capture(*client, event, modules);
    }
  } catch (...) {
    // Nothing more can be done for the report; the process ends all the same.
  }
  std::fflush(stderr);
  _exit(1);
}

[[noreturn]] void on_terminate() noexcept {
  try {
    std::string type = "std::terminate";
    std::string value = "terminate called without an active exception";
    if (auto current = std::current_exception()) {
      type = demangled_type_name(abi::__cxa_current_exception_type());
      try {
        std::rethrow_exception(current);
      } catch (const std::exception& failure) {
        value = failure.what();
      } catch (...) {
        value = "uncaught exception of type " + type;
      }
    }
    report_fatal_and_exit(type, value, "terminate", 1);
  } catch (...) {
  }
  _exit(1);
}

// Ends the process of `signal_number` whatever handler is in force: another library's handler
// installed above ours hands the signal back to us, so raising it with that handler in place would
// only bring us back here. Async-signal-safe.
[[noreturn]] void die_of_signal(int signal_number) noexcept {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigset_t only_this;
  sigemptyset(&only_this);
  sigaddset(&only_this, signal_number);
  for (int attempt = 0; attempt < 3; ++attempt) {
    sigaction(signal_number, &default_action, nullptr);
    // Inside a handler the signal is blocked; raised while blocked it would wait for the return.
    pthread_sigmask(SIG_UNBLOCK, &only_this, nullptr);
    raise(signal_number);
  }
  // Only if something keeps putting a handler back: end with the status a shell gives a signal.
  _exit(128 + signal_number);
}

// Async-signal-safe: sleeps in short steps, at most kRecordingWait in all.
void wait_for_the_recording_thread() noexcept {
  constexpr long kStepNanoseconds = 10'000'000;
  const long steps = std::chrono::nanoseconds(kRecordingWait).count() / kStepNanoseconds;
  for (long i = 0; i < steps; ++i) {
    timespec step{0, kStepNanoseconds};
    nanosleep(&step, nullptr);
  }
}

void on_fatal_signal(int signal_number, siginfo_t* info, void* context) {
  const pid_t self = gettid();
  pid_t recording = 0;
  if (!g_recording_thread.compare_exchange_strong(recording, self)) {
    // Back on the recording thread (a handler above ours passed the signal on again, or the
    // recording itself failed): end now. Another thread records: it will end the process.
    if (recording != self) wait_for_the_recording_thread();
    die_of_signal(signal_number);
  }
  write_signal_record(signal_number, info, context);
  static constexpr char kLine[] = "fatal signal: recorded for the next start\n";
  [[maybe_unused]] ssize_t ignored = write(STDERR_FILENO, kLine, sizeof kLine - 1);
  die_of_signal(signal_number);
}

void use_alternate_signal_stack() {
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
  stack_t stack{};
  stack.ss_sp = g_signal_stack;
  stack.ss_size = sizeof g_signal_stack;
  sigaltstack(&stack, nullptr);
}

void install_hooks(bool with_signal_handlers) {
  std::lock_guard lock(g_hooks_lock);
  if (g_hooks.installed) return;
  g_hooks.previous_terminate = std::set_terminate(&on_terminate);
  for (std::size_t i = 0; i < kFatalSignalCount; ++i) {
    sigaction(kFatalSignals[i], nullptr, &g_hooks.previous_actions[i]);
  }
  if (with_signal_handlers) {
    use_alternate_signal_stack();
    struct sigaction action {};
    action.sa_sigaction = &on_fatal_signal;
    // No SA_RESETHAND: a second thread failing meanwhile must wait for the record, not end the
    // process before it is written; the handler sets the default action itself.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal_number : kFatalSignals) sigaction(signal_number, &action, nullptr);
  }
  // A tunnel that closes the connection early must cost a lost report, not the process.
  struct sigaction pipe_action {};
  if (sigaction(SIGPIPE, nullptr, &pipe_action) == 0 && pipe_action.sa_handler == SIG_DFL) {
    signal(SIGPIPE, SIG_IGN);
  }
  g_hooks.installed = true;
}

std::optional<std::string> take_signal_record(const std::string& path) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(path, error);
  if (error || !std::filesystem::exists(status)) return std::nullopt;
  std::string text;
  // Only a plain file of a sensible size is read; anything else is just removed.
  if (std::filesystem::is_regular_file(status) &&
      std::filesystem::file_size(path, error) <= kMaxSignalRecordBytes && !error) {
    text = platform::read_regular_file(path, kMaxSignalRecordBytes).text.value_or("");
  }
  // Removed first, so that a failure while sending cannot make it come back at every start.
  std::filesystem::remove(path, error);
  return text;
}

}  // namespace

bool start_crash_reporting(const CrashReportingOptions& options) {
  auto http =
      create_http_client({options.tunnel_url, options.timeout_seconds, options.extra_ca_file});
  if (!http) return false;
  auto client = std::make_shared<Client>();
  client->transport = TunnelTransport{options.tunnel_url, std::move(http)};
  client->scope.release = options.release;
  client->scope.environment = options.environment;
  client->scope.tags = {{"isApp", "true"}};
  client->scope.contexts = machine_contexts();
  client->data_dir = options.data_dir;
  client->private_folders = options.private_folders;
  client->debug_output = options.debug_output;
  client->reports = std::make_shared<ReportQueue>(kMaxQueuedReports);

  bool record_signals = false;
  if (!options.data_dir.empty()) {
    std::error_code error;
    std::filesystem::create_directories(options.data_dir, error);
    record_signals = prepare_signal_record(signal_record_path(options.data_dir), options.release,
                                           executable_path());
  }
  {
    std::lock_guard lock(g_client_lock);
    g_client = client;
  }
  install_hooks(record_signals);
  debug_line(*client, "crash reporting started: release " + options.release + ", environment " +
                          options.environment);
  return true;
}

void let_handlers_above_use_signal_stacks() {
  std::lock_guard lock(g_hooks_lock);
  if (!g_hooks.installed) return;
  for (int signal_number : kFatalSignals) {
    struct sigaction action {};
    if (sigaction(signal_number, nullptr, &action) != 0) continue;
    const bool is_handler = (action.sa_flags & SA_SIGINFO)
                                ? action.sa_sigaction != &on_fatal_signal
                                : action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
    if (!is_handler || (action.sa_flags & SA_ONSTACK)) continue;
    action.sa_flags |= SA_ONSTACK;
    sigaction(signal_number, &action, nullptr);
  }
}

void stop_crash_reporting() {
  {
    std::lock_guard lock(g_hooks_lock);
    if (g_hooks.installed) {
      std::set_terminate(g_hooks.previous_terminate);
      for (std::size_t i = 0; i < kFatalSignalCount; ++i) {
        sigaction(kFatalSignals[i], &g_hooks.previous_actions[i], nullptr);
      }
      g_hooks.installed = false;
    }
  }
  std::shared_ptr<const Client> client;
  {
    std::lock_guard lock(g_client_lock);
    client.swap(g_client);
  }
  // Whatever the old client was still posting is over once this returns.
  if (client) {
    client->reports->close(std::chrono::seconds(client->transport.time_limit_seconds() + 1));
  }
}

void report_error_message(std::string_view message) {
  auto client = current_client();
  if (!client) return;
  try {
    Event event;
    event.event_id = new_event_id();
    event.timestamp = rfc3339_now();
    event.level = "error";
    event.message = std::string(message);
    // The loaded objects are listed on the worker too: reading them touches every file.
    const bool queued = client->reports->push(
        [client, event = std::move(event)] { capture(*client, event, loaded_modules()); });
    if (!queued) debug_line(*client, "report dropped: the queue is full");
  } catch (...) {
    // A report that cannot be made is dropped; the caller goes on.
  }
}

bool wait_for_reports(std::chrono::milliseconds limit) {
  auto client = current_client();
  return !client || client->reports->wait_until_idle(limit);
}

void fatal_invariant(std::string_view what) {
  report_fatal_and_exit("broken invariant", std::string(what), "invariant", 1);
}

void fatal_start_failure(std::string_view what) {
  report_fatal_and_exit("start-up failure", std::string(what), "start-up", 1);
}

void send_pending_signal_report() {
  auto client = current_client();
  if (!client || client->data_dir.empty()) return;
  auto text = take_signal_record(signal_record_path(client->data_dir));
  if (!text) return;
  auto record = parse_signal_record(*text);
  if (!record) return;
  // Posted by the report worker: the caller (start-up) never waits on the network.
  client->reports->push([client, record = std::move(*record)] {
    const auto modules = modules_of_record(record);
    capture(*client, signal_event(record, modules), modules);
  });
}

std::string tunnel_url_for(std::string_view update_server) {
  return std::string(update_server) + "/sentry";
}

}  // namespace sentry_util
