// The safe file writer: temporary file, fsync, rename, at the file a link names; in place, with
// the room reserved first, where a rename cannot keep what the user has.
#include "utils/file_writer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include "context.hpp"
#include "platform/file_beside.hpp"

namespace utils {

namespace {

namespace fs = std::filesystem;

// Closes on every path out; close errors that matter are checked before release.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now; errno of a failed close, 0 when it succeeded.
  int close_now() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// errno of the failed write, or -1 for a write that wrote nothing; none when all went out.
std::optional<int> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return -1;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

WriteFailure write_failure(int code) {
  if (code < 0) return {WriteStage::Write, "the system wrote nothing"};
  return {WriteStage::Write, system_error_text(code)};
}

// The mode the new file takes, or none when the target must be written in place.
std::optional<mode_t> replacement_mode(const fs::path& target) {
  struct stat st;
  if (::lstat(target.c_str(), &st) != 0) {
    if (errno == ENOENT) return platform::new_file_mode();
    return std::nullopt;
  }
  // A rename would cut a hard link, give the name a new owner, or swap a device for a file.
  if (!S_ISREG(st.st_mode) || st.st_nlink > 1 || st.st_uid != ::geteuid()) return std::nullopt;
  return st.st_mode & 07777;
}

struct Fallback {};

// The temporary file's way. Fallback: nothing was changed, write in place instead.
std::variant<WriteMethod, WriteFailure, Fallback> replace(const fs::path& target,
                                                          std::string_view bytes) {
  const auto mode = replacement_mode(target);
  if (!mode) return Fallback{};
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  auto beside = platform::create_file_beside(target, *mode, config::kSaveNamePrefix);
  if (!beside) return Fallback{};
  Fd fd(beside->fd);
  const std::string name = beside->path.string();
  auto discard = [&name] { ::unlink(name.c_str()); };
  if (auto error = write_all(fd.get(), bytes)) {
    discard();
    return write_failure(*error);
  }
  if (::fsync(fd.get()) != 0) {
    const int error = errno;
    discard();
    return write_failure(error);
  }
  if (const int error = fd.close_now()) {
    discard();
    return write_failure(error);
  }
  if (::rename(name.c_str(), target.c_str()) != 0) {
    discard();
    return Fallback{};
  }
  platform::sync_folder(folder);
  return WriteMethod::Replaced;
}

// The most links a name may pass through, as the system allows when it opens one.
constexpr int kMaxLinks = 40;

// The file that `target` stands for: the end of its chain of symbolic links, each relative one
// read from its own link's folder; `target` itself when it is no link. None for a chain that does
// not end.
std::optional<fs::path> file_named(fs::path target) {
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat st;
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target;
    std::error_code error;
    const fs::path next = fs::read_symlink(target, error);
    if (error) return target;  // what opening it says is the failure to report
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  return std::nullopt;
}

// posix_fallocate's error, or 0 once the file has room for `size` bytes from its start.
int reserve(int fd, std::size_t size) {
  if (size == 0) return 0;
  int error = 0;
  do {
    error = ::posix_fallocate(fd, 0, static_cast<off_t>(size));
  } while (error == EINTR);
  return error;
}

// Only the file itself keeps its other names, its owner or a folder's lack of write access. What
// it held is only overwritten once the room for all of the new bytes is had, and the old tail
// is cut after them, so a full disk refuses the save and leaves the file as it was.
std::variant<WriteMethod, WriteFailure> write_in_place(const fs::path& target,
                                                       std::string_view bytes) {
  Fd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666));
  if (fd.get() < 0) return WriteFailure{WriteStage::Create, system_error_text(errno)};
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return write_failure(errno);
  // A device or a pipe has no room to reserve and nothing to cut.
  const bool regular = S_ISREG(st.st_mode);
  if (regular)
    if (const int error = reserve(fd.get(), bytes.size())) return write_failure(error);
  if (auto error = write_all(fd.get(), bytes)) return write_failure(*error);
  if (regular &&
      (::ftruncate(fd.get(), static_cast<off_t>(bytes.size())) != 0 || ::fsync(fd.get()) != 0))
    return write_failure(errno);
  if (const int error = fd.close_now()) return write_failure(error);
  return WriteMethod::InPlace;
}

}  // namespace

std::string system_error_text(int code) {
  return std::system_category().message(code) + " (os error " + std::to_string(code) + ")";
}

std::variant<WriteMethod, WriteFailure> write_file_safely(const fs::path& target,
                                                          std::string_view bytes) {
  // An empty path names no file: only the create can say so.
  if (target.empty()) return write_in_place(target, bytes);
  // A link stays a link: the file it names is the one replaced.
  const auto file = file_named(target);
  if (!file) return WriteFailure{WriteStage::Create, system_error_text(ELOOP)};
  auto replaced = replace(*file, bytes);
  if (auto* method = std::get_if<WriteMethod>(&replaced)) return *method;
  if (auto* failure = std::get_if<WriteFailure>(&replaced)) return *failure;
  return write_in_place(*file, bytes);
}

}  // namespace utils
