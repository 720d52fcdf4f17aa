#include "sentry_util/sentry_util.hpp"

#include <cxxabi.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "sentry_util/event.hpp"
#include "sentry_util/signal_record.hpp"
#include "sentry_util/system_info.hpp"
#include "sentry_util/tunnel_transport.hpp"

namespace sentry_util {
namespace {

constexpr const char* kSignalRecordName = "native-crash.pending";
constexpr std::uintmax_t kMaxSignalRecordBytes = 1 << 20;
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};
constexpr std::size_t kFatalSignalCount = std::size(kFatalSignals);

// Immutable once built; replaced as a whole, so a reporter holds a consistent copy.
struct Client {
  TunnelTransport transport;
  Scope scope;
  std::string data_dir;
  bool debug_output = true;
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
std::atomic<bool> g_signal_recorded{false};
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

void capture(const Client& client, const Event& event, const std::vector<ModuleImage>& modules) {
  debug_line(client, "sending " + event.level + " event " + event.event_id);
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
  if (g_fatal_reported.exchange(true)) {
    for (;;) pause();  // the first failing thread ends the process
  }
  std::fprintf(stderr, "fatal failure: %s: %s\n", type.c_str(), value.c_str());
  try {
    if (auto client = current_client()) {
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

void on_fatal_signal(int signal_number, siginfo_t* info, void* context) {
  if (g_signal_recorded.exchange(true)) {
    for (;;) pause();  // another thread's signal is being recorded and will end the process
  }
  write_signal_record(signal_number, info, context);
  static constexpr char kLine[] = "fatal signal: recorded for the next start\n";
  [[maybe_unused]] ssize_t ignored = write(STDERR_FILENO, kLine, sizeof kLine - 1);
  // SA_RESETHAND has restored the default action: raising the signal again lets it end the
  // process as it would have without us (a fault also recurs on return).
  raise(signal_number);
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
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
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
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    text = content.str();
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
  client->debug_output = options.debug_output;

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
  std::lock_guard lock(g_client_lock);
  g_client.reset();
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
    capture(*client, event, loaded_modules());
  } catch (...) {
    // A report that cannot be made is dropped; the caller goes on.
  }
}

void fatal_invariant(std::string_view what) {
  report_fatal_and_exit("broken invariant", std::string(what), "invariant", 1);
}

void send_pending_signal_report() {
  auto client = current_client();
  if (!client || client->data_dir.empty()) return;
  auto text = take_signal_record(signal_record_path(client->data_dir));
  if (!text) return;
  auto record = parse_signal_record(*text);
  if (!record) return;
  try {
    std::thread([client, record = std::move(*record)] {
      try {
        const auto modules = modules_of_record(record);
        capture(*client, signal_event(record, modules), modules);
      } catch (...) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread: the report is dropped rather than delaying start-up.
  }
}

std::string tunnel_url_for(std::string_view update_server) {
  return std::string(update_server) + "/sentry";
}

}  // namespace sentry_util
