/*
 * Reads a whole file into memory, provided the opened object is a regular file, passes the
 * caller's test and stays within a byte limit. The path is opened first and the checks then work
 * on that descriptor, which closes itself on every return. A failure comes back as a FileRead
 * without text, with a problem kind and a reason.
 */
#include "platform/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

FileRead problem(FileReadProblem kind, std::string why) {
  return FileRead{std::nullopt, kind, std::move(why)};
}

FileRead too_large(std::size_t max_bytes) {
  return problem(FileReadProblem::TooLarge, "larger than " + std::to_string(max_bytes) + " bytes");
}

}  // namespace

FileRead read_regular_file(const std::filesystem::path& file, std::size_t max_bytes,
                           const FileTrust& trust) {
  // O_NOFOLLOW concerns only the last part of the path; links among the parent directories are
  // still followed.
  const int no_follow = trust.follow_links ? 0 : O_NOFOLLOW;
  // O_NONBLOCK keeps the open from waiting on a pipe that has no writer, so the regular-file test
  // is reached.
  Descriptor fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | no_follow));
  if (fd.get() < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return problem(FileReadProblem::Missing, "missing");
    return problem(FileReadProblem::Unreadable, std::strerror(errno));
  }
  // The checks look at what was opened, so nothing can be swapped in between.
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0)
    return problem(FileReadProblem::Unreadable, std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return problem(FileReadProblem::NotRegular, "not a regular file");
  if (trust.accepts && !trust.accepts(st))
    return problem(FileReadProblem::Unreadable, "not the user's own, or writable by others");
  // The sign is tested before the cast, which would turn a negative size into a huge one.
  if (st.st_size < 0 || static_cast<std::size_t>(st.st_size) > max_bytes)
    return too_large(max_bytes);
  std::string text;
  text.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return problem(FileReadProblem::Unreadable, std::strerror(errno));
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    // The file may have grown since fstat.
    if (text.size() > max_bytes) return too_large(max_bytes);
  }
  return FileRead{std::move(text), FileReadProblem::None, {}};
}

std::optional<std::string> read_ca_file(const std::filesystem::path& file) {
  // Certificate bundles are a few hundred kilobytes; a pipe or a huge file at the name is none.
  constexpr std::size_t kMaxCaBundleBytes = 16u << 20;
  // The reason for a failure is dropped here; callers see only an empty optional.
  return read_regular_file(file, kMaxCaBundleBytes).text;
}

}  // namespace platform
