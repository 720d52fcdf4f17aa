#pragma once
// Helpers for the crash-reporting tests: reading envelopes back, running a body in a child
// process, and a temporary data folder.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

namespace sentry_test {

struct ReadEnvelope {
  nlohmann::json header;
  nlohmann::json item_header;
  std::string payload;
  nlohmann::json event;
  std::string problem;  // empty when the envelope is well formed
};

// Reads a one-item envelope in the published wire form and says what is wrong with it, if
// anything: each line must be JSON, the payload exactly "length" bytes followed by one line break
// and nothing after it.
inline ReadEnvelope read_envelope(const std::string& body) {
  ReadEnvelope out;
  auto fail = [&out](const char* problem) {
    out.problem = problem;
    return out;
  };
  const auto header_end = body.find('\n');
  if (header_end == std::string::npos) return fail("no header line");
  const auto item_end = body.find('\n', header_end + 1);
  if (item_end == std::string::npos) return fail("no item header line");
  out.header = nlohmann::json::parse(body.substr(0, header_end), nullptr, false);
  out.item_header =
      nlohmann::json::parse(body.substr(header_end + 1, item_end - header_end - 1), nullptr, false);
  if (out.header.is_discarded() || out.item_header.is_discarded()) {
    return fail("a header line is not JSON");
  }
  if (!out.item_header.contains("length") || !out.item_header["length"].is_number_unsigned()) {
    return fail("item header has no length");
  }
  const std::size_t length = out.item_header["length"];
  const std::size_t payload_start = item_end + 1;
  if (body.size() != payload_start + length + 1 || body.back() != '\n') {
    return fail("payload length does not match the item header");
  }
  out.payload = body.substr(payload_start, length);
  out.event = nlohmann::json::parse(out.payload, nullptr, false);
  if (out.event.is_discarded()) return fail("payload is not JSON");
  return out;
}

struct ChildOutcome {
  bool exited = false;
  int exit_code = -1;
  bool signaled = false;
  int signal_number = 0;
  bool hung = false;  // still running when the limit passed, so it was killed
};

// Threads of this process that are known to stay parked across a fork (the stand-in tunnels).
inline std::atomic<std::size_t> parked_threads{0};

inline std::size_t thread_count() {
  std::error_code error;
  std::size_t count = 0;
  for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end;
       it.increment(error)) {
    ++count;
  }
  return count;
}

// The sanitizer's allocator is not locked around a fork: a child forked while another thread is
// ending (its end frees memory) can inherit a held lock and hang at its first allocation. Threads
// that earlier reports left detached end within moments of their work; wait for them, a while.
inline void wait_for_ending_threads() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (thread_count() > 1 + parked_threads.load() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Runs `body` in a forked child, which ends with exit code 0 if the body returns. A child that is
// still running after `limit` is killed and reported as hung.
template <typename Body>
ChildOutcome run_in_child(Body&& body, std::chrono::milliseconds limit = std::chrono::minutes(2)) {
  wait_for_ending_threads();
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    body();
    _exit(0);
  }
  ChildOutcome outcome;
  if (child < 0) return outcome;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  pid_t ended = 0;
  while ((ended = waitpid(child, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (ended == 0) {
    outcome.hung = true;
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return outcome;
  }
  if (ended != child) return outcome;
  outcome.exited = WIFEXITED(status);
  outcome.exit_code = outcome.exited ? WEXITSTATUS(status) : -1;
  outcome.signaled = WIFSIGNALED(status);
  outcome.signal_number = outcome.signaled ? WTERMSIG(status) : 0;
  return outcome;
}

class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "sentry-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace sentry_test
