/*
 * Decides whether a folder holds a program that starts and reports the expected version.
 * check_version_folder first looks at the named files without following links, then run_self_check
 * forks the program with its two outputs on pipes. watch gathers that output until the child ends
 * or the deadline passes, and the exit status and the first output line decide the answer. A
 * refusal leaves through refused(), so the caller sees kProgramCheckFailed with a text that says
 * which step failed.
 */
#include "platform/core/updater/version_check.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "platform/core/updater/semver.hpp"

namespace platform::updater {
namespace fs = std::filesystem;
namespace {

using Clock = std::chrono::steady_clock;

// Enough for a version line and the first words of a loader's complaint.
constexpr std::size_t kMaxOutputBytes = 4096;

Failure refused(std::string detail) {
  return {Error::kProgramCheckFailed, std::move(detail)};
}

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes the descriptor held so far before taking the new one. Called without an argument it
  // leaves -1, which drain reads as a closed pipe.
  void reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read;
  Fd write;
};

bool open_pipe(Pipe& pipe) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  pipe.read.reset(fds[0]);
  pipe.write.reset(fds[1]);
  // Only the read end becomes non-blocking, so drain can stop when the pipe is empty while the
  // child writes to an ordinary blocking pipe.
  return fcntl(pipe.read.get(), F_SETFL, O_NONBLOCK) == 0;
}

// A relative path that names a regular file inside the folder, reached through no link.
Status check_regular_file(const fs::path& folder, const fs::path& relative, bool executable) {
  if (relative.empty() || relative.is_absolute()) return refused("no file is named");
  fs::path path = folder;
  for (const auto& part : relative) {
    if (part == ".." || part == ".")
      return refused("the name " + relative.string() + " leaves the folder");
    path /= part;
    struct stat info {};
    // lstat does not follow links, so a link at any level below the folder is neither a directory
    // nor a regular file and is refused by the tests below.
    if (lstat(path.c_str(), &info) != 0) return refused(relative.string() + " is missing");
    const bool last = path == folder / relative;
    if (!last && !S_ISDIR(info.st_mode))
      return refused(relative.string() + " is not reached through folders");
    if (last && !S_ISREG(info.st_mode))
      return refused(relative.string() + " is not a regular file");
  }
  if (executable && access(path.c_str(), X_OK) != 0)
    return refused(relative.string() + " is not executable");
  return Done{};
}

// In the child, between fork and exec: only calls that are safe there.
[[noreturn]] void exec_child(const std::vector<char*>& argv, int out, int err) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The signal mask survives execv. Without this reset, signals blocked in the calling thread
  // would stay blocked in the program.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  const int in = open("/dev/null", O_RDONLY);
  // The copies dup2 makes do not carry the close-on-exec flag of the pipe ends, so they stay open
  // in the program. A failure here shows up as exit status 126, a failed execv as 127.
  if (in < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
  // Closes every descriptor from 3 up, including those opened elsewhere in the process without
  // close-on-exec.
  close_range(3, ~0u, 0);
  execv(argv[0], argv.data());
  _exit(127);
}

struct Outcome {
  bool ended = false;
  int status = 0;
  std::string out;
  std::string err;
};

// Reads what is there without blocking; false once the pipe is closed.
bool drain(Fd& fd, std::string& into) {
  if (fd.get() < 0) return false;
  std::array<char, 1024> buffer;
  for (;;) {
    const ssize_t got = read(fd.get(), buffer.data(), buffer.size());
    if (got > 0) {
      // Past the cap the bytes are read but dropped, so a talkative child does not block on a full
      // pipe. With 4000 bytes held and 1024 read, 96 are appended.
      into.append(buffer.data(),
                  std::min(static_cast<std::size_t>(got),
                           kMaxOutputBytes - std::min(kMaxOutputBytes, into.size())));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return true;
    fd.reset();
    return false;
  }
}

// Waits for the child until the deadline, reading its two outputs; a child past it is killed.
Outcome watch(pid_t child, Fd& out, Fd& err, Clock::time_point deadline) {
  Outcome outcome;
  for (;;) {
    // Asked before the pipes are drained: once the end is seen, all the child wrote is already in
    // the pipes, and the two drains below still collect it.
    const pid_t ended = waitpid(child, &outcome.status, WNOHANG);
    drain(out, outcome.out);
    drain(err, outcome.err);
    if (ended == child) {
      outcome.ended = true;
      return outcome;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    // Short slices: the end of the child is not among the descriptors polled.
    std::array<pollfd, 2> fds{pollfd{out.get(), POLLIN, 0}, pollfd{err.get(), POLLIN, 0}};
    // poll ignores negative descriptors, so a pipe drain has closed does not wake it at once.
    poll(fds.data(), fds.size(), static_cast<int>(std::min<std::int64_t>(left.count(), 20)));
  }
  kill(child, SIGKILL);
  // Reaps the killed child so that no zombie stays behind. Its status is not needed, because
  // `ended` stays false.
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  return outcome;
}

std::string first_line(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
    line.pop_back();
  return line;
}

Status run_self_check(const fs::path& program, const VersionCheck& check,
                      std::string_view version) {
  Pipe out;
  Pipe err;
  if (!open_pipe(out) || !open_pipe(err))
    return refused(std::string("cannot make a pipe: ") + std::strerror(errno));
  const std::string path = program.string();
  std::vector<std::string> args{path};
  args.insert(args.end(), check.self_check_args.begin(), check.self_check_args.end());
  std::vector<char*> argv;
  // argv points into the strings of args, which must not change from here on. Both are built
  // before fork because allocating memory in the child of a threaded process is not safe.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  const auto deadline = Clock::now() + check.self_check_time;
  const pid_t child = fork();
  if (child < 0) return refused(std::string("cannot start it: ") + std::strerror(errno));
  if (child == 0) exec_child(argv, out.write.get(), err.write.get());
  // The parent gives up its write ends, otherwise its reads would not reach end of file after the
  // child closes its own.
  out.write.reset();
  err.write.reset();

  const auto outcome = watch(child, out.read, err.read, deadline);
  const std::string said = first_line(outcome.err);
  const std::string because = said.empty() ? "" : " (" + said + ")";
  if (!outcome.ended)
    return refused("it gave no answer within " + std::to_string(check.self_check_time.count()) +
                   " ms");
  if (WIFSIGNALED(outcome.status))
    return refused("it ended by signal " + std::to_string(WTERMSIG(outcome.status)) + because);
  if (!WIFEXITED(outcome.status) || WEXITSTATUS(outcome.status) != 0)
    return refused("it ended with status " + std::to_string(WEXITSTATUS(outcome.status)) + because);
  const std::string answer = first_line(outcome.out);
  const auto answered = parse_version(answer);
  const auto claimed = parse_version(version);
  // Versions are compared as parsed values, not as text. If either side does not parse, the check
  // fails.
  if (!answered || !claimed || !(*answered == *claimed))
    return refused("it answered \"" + answer + "\" instead of " + std::string(version));
  return Done{};
}

}  // namespace

Status check_version_folder(const fs::path& folder, const VersionCheck& check,
                            std::string_view version) {
  // The file checks come first, so the program is not started from a folder that lacks one of the
  // named files.
  if (check.program.empty()) return refused("no program is named to check the package by");
  if (auto program = check_regular_file(folder, check.program, true); !program) return program;
  for (const auto& file : check.files)
    if (auto present = check_regular_file(folder, file, false); !present) return present;
  return run_self_check(folder / check.program, check, version);
}

}  // namespace platform::updater
