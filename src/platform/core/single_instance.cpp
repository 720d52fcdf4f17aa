#include "platform/single_instance.hpp"

#include <errno.h>
#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <list>
#include <system_error>
#include <thread>

#include "platform/file_names.hpp"
#include "platform/glib_owned.hpp"

namespace platform {

namespace {

constexpr std::string_view kMagic = "TDI1";
constexpr std::size_t kHeaderBytes = 8;  // magic and length
constexpr std::size_t kMaxOpenHandOvers = 8;
// A peer that connects and then sends nothing is dropped after this.
constexpr guint kHandOverTimeoutMs = 5000;

// ---- Wire form ---------------------------------------------------------------------------------

void put_u32(std::string& out, std::uint32_t v) {
  out += static_cast<char>((v >> 24) & 0xFF);
  out += static_cast<char>((v >> 16) & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
  out += static_cast<char>(v & 0xFF);
}

void put_text(std::string& out, std::string_view text) {
  put_u32(out, static_cast<std::uint32_t>(text.size()));
  out += text;
}

std::uint32_t get_u32_at(std::string_view s, std::size_t at) {
  auto byte = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + i]));
  };
  return (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
}

class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  std::optional<std::uint32_t> u32() {
    if (data_.size() - pos_ < 4) return std::nullopt;
    const auto v = get_u32_at(data_, pos_);
    pos_ += 4;
    return v;
  }
  std::optional<std::string> text() {
    const auto length = u32();
    if (!length || data_.size() - pos_ < *length) return std::nullopt;
    std::string out(data_.substr(pos_, *length));
    pos_ += *length;
    return out;
  }
  bool at_end() const { return pos_ == data_.size(); }

 private:
  std::string_view data_;
  std::size_t pos_ = 0;
};

// The total length of the message whose first bytes are `prefix`, once the header is complete;
// nullopt while it is not, 0 when the header is not ours or announces too much.
std::optional<std::size_t> announced_length(std::string_view prefix) {
  if (prefix.size() < kHeaderBytes) return std::nullopt;
  if (prefix.substr(0, kMagic.size()) != kMagic) return 0;
  const std::size_t total = kHeaderBytes + get_u32_at(prefix, kMagic.size());
  return total > kMaxHandOverBytes ? 0 : total;
}

// ---- Files and sockets -------------------------------------------------------------------------

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// A folder that is ours alone: made with 0700 if missing; refused when it is a symbolic link, is
// not a folder or belongs to someone else (another user could otherwise read or replace the
// socket). Our own folder with looser rights is tightened.
bool ensure_private_dir(const std::filesystem::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  if ((st.st_mode & 0077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return false;
  return true;
}

bool is_usable_base(const char* dir) {
  if (dir == nullptr || dir[0] != '/') return false;
  struct stat st {};
  return ::stat(dir, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

std::filesystem::path instance_dir(std::string_view identifier, const SingleInstanceOptions& opt) {
  if (!opt.runtime_dir.empty()) return opt.runtime_dir / std::string(identifier);
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (is_usable_base(runtime)) return std::filesystem::path(runtime) / std::string(identifier);
  // No per-user runtime folder: a per-user name in the shared temporary folder, whose owner and
  // rights ensure_private_dir checks.
  std::error_code ec;
  auto tmp = std::filesystem::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  return tmp / (std::string(identifier) + "-" + std::to_string(::geteuid()));
}

std::optional<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.size() >= sizeof(addr.sun_path)) return std::nullopt;
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  return addr;
}

struct Connection {
  int fd = -1;
  // The listener is there but takes no connection: its queue of pending ones is full.
  bool not_taken = false;
};

// Neither connecting nor sending waits longer than `limit_ms`: a running instance that has
// stopped taking connections fills its queue, and then a plain connect() would wait for ever.
Connection connect_to(const sockaddr_un& addr, int limit_ms) {
  Connection out;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return out;
  timeval limit{limit_ms / 1000, (limit_ms % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    out.not_taken = errno == EAGAIN;
    close_fd(fd);
  }
  out.fd = fd;
  return out;
}

// Binds a fresh listening socket, replacing whatever a previous instance left at the path. Only
// the holder of the lock calls this, so nothing alive can be listening there.
int listen_at(const std::filesystem::path& path, const sockaddr_un& addr) {
  ::unlink(path.c_str());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0 ||
      ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 16) != 0) {
    close_fd(fd);
  }
  return fd;
}

bool same_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof(cred);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return len == sizeof(cred) && cred.uid == ::geteuid();
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

HandOverResult wait_for_receipt(int fd, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return HandOverResult::NoAnswer;
    pollfd p{fd, POLLIN, 0};
    const int rc = ::poll(&p, 1, static_cast<int>(left.count()));
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) return HandOverResult::NoAnswer;
    char reply = 0;
    const ssize_t n = ::recv(fd, &reply, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n == 1 && reply == kHandOverReceived) return HandOverResult::Received;
    if (n == 1 && reply == kHandOverRefused) return HandOverResult::Rejected;
    // Closed (or reset) without a receipt: our own launches send what the instance takes, so it
    // let go of the connection because it no longer takes any.
    return HandOverResult::Refused;
  }
}

glib::AttachedSource attach_fd_watch(GMainContext* context, int fd, GUnixFDSourceFunc callback,
                                     void* data) {
  glib::AttachedSource source(
      g_unix_fd_source_new(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR)));
  g_source_set_callback(source.get(), G_SOURCE_FUNC(callback), data, nullptr);
  g_source_attach(source.get(), context);
  return source;
}

}  // namespace

std::string encode_second_launch(const SecondLaunch& launch) {
  std::string body;
  put_u32(body, static_cast<std::uint32_t>(launch.args.size()));
  for (const auto& arg : launch.args) put_text(body, arg);
  put_text(body, launch.cwd);
  put_text(body, launch.startup_id);
  std::string out(kMagic);
  put_u32(out, static_cast<std::uint32_t>(body.size()));
  out += body;
  return out;
}

std::optional<std::string> hand_over_refusal(const SecondLaunch& launch) {
  // Counted as the user gave them: without the program's path.
  if (launch.args.size() > kMaxHandOverArgs)
    return std::to_string(launch.arguments().size()) + " arguments, more than the " +
           std::to_string(kMaxHandOverArgs - 1) + " a launch may hand over";
  const std::size_t bytes = encode_second_launch(launch).size();
  if (bytes > kMaxHandOverBytes)
    return "a command line of " + std::to_string(bytes) + " bytes, more than the " +
           std::to_string(kMaxHandOverBytes) + " a launch may hand over";
  return std::nullopt;
}

std::optional<SecondLaunch> decode_second_launch(std::string_view message) {
  const auto total = announced_length(message);
  if (!total || *total == 0 || *total != message.size()) return std::nullopt;
  Reader reader(message.substr(kHeaderBytes));
  const auto count = reader.u32();
  if (!count || *count > kMaxHandOverArgs) return std::nullopt;
  SecondLaunch launch;
  for (std::uint32_t i = 0; i < *count; ++i) {
    auto arg = reader.text();
    if (!arg) return std::nullopt;
    launch.args.push_back(std::move(*arg));
  }
  auto cwd = reader.text();
  auto startup_id = reader.text();
  if (!cwd || !startup_id || !reader.at_end()) return std::nullopt;
  launch.cwd = std::move(*cwd);
  launch.startup_id = std::move(*startup_id);
  return launch;
}

// ---- Listener ----------------------------------------------------------------------------------

struct SingleInstance::Listener {
  struct HandOver {
    Listener* owner = nullptr;
    int fd = -1;
    std::string received;
    glib::AttachedSource watch;
    glib::AttachedSource timeout;
    // The sources go before the descriptor they watch.
    ~HandOver() {
      watch.reset();
      timeout.reset();
      close_fd(fd);
    }
  };

  std::function<void(SecondLaunch)> on_second_instance;
  glib::OwnedMainContext context;
  int listen_fd = -1;
  glib::AttachedSource accept_watch;
  std::list<std::unique_ptr<HandOver>> open;

  // The context goes last, after every source attached to it.
  ~Listener() {
    accept_watch.reset();
    open.clear();
  }

  void close_hand_over(HandOver* h) {
    open.remove_if([h](const std::unique_ptr<HandOver>& p) { return p.get() == h; });
  }

  static gboolean on_acceptable(gint, GIOCondition, gpointer data) {
    static_cast<Listener*>(data)->accept_pending();
    return G_SOURCE_CONTINUE;
  }

  void accept_pending() {
    for (;;) {
      int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) {
        if (errno == EINTR) continue;
        return;  // EAGAIN, or a transient failure: the watch fires again when there is more
      }
      if (!same_user(fd) || open.size() >= kMaxOpenHandOvers) {
        ::close(fd);
        continue;
      }
      auto h = std::make_unique<HandOver>();
      h->owner = this;
      h->fd = fd;
      h->watch = attach_fd_watch(context.get(), fd, &Listener::on_readable, h.get());
      h->timeout.reset(g_timeout_source_new(kHandOverTimeoutMs));
      g_source_set_callback(h->timeout.get(), &Listener::on_timeout, h.get(), nullptr);
      g_source_attach(h->timeout.get(), context.get());
      open.push_back(std::move(h));
    }
  }

  static gboolean on_timeout(gpointer data) {
    auto* h = static_cast<HandOver*>(data);
    h->owner->close_hand_over(h);
    return G_SOURCE_REMOVE;
  }

  static gboolean on_readable(gint, GIOCondition, gpointer data) {
    auto* h = static_cast<HandOver*>(data);
    return h->owner->read_from(h) ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
  }

  // Reads what the peer sent so far; true while more is to come. A complete and valid message is
  // confirmed and handed to the callback; an invalid one is refused (kHandOverRefused), and a
  // peer that hangs up early or does not speak our form is dropped without a word. Once it
  // returns false, `h` is gone.
  bool read_from(HandOver* h) {
    char chunk[4096];
    for (;;) {
      const ssize_t n = ::recv(h->fd, chunk, sizeof(chunk), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      if (n <= 0) {
        close_hand_over(h);
        return false;
      }
      h->received.append(chunk, static_cast<std::size_t>(n));
      const auto total = announced_length(h->received);
      if (total && (*total == 0 || h->received.size() > *total)) {
        // One of ours that announces too much is told so; anything else just loses the line.
        if (h->received.starts_with(kMagic)) refuse(h);
        close_hand_over(h);
        return false;
      }
      if (total && h->received.size() == *total) {
        deliver(h);
        return false;
      }
    }
  }

  static void answer(HandOver* h, char byte) { (void)::send(h->fd, &byte, 1, MSG_NOSIGNAL); }
  static void refuse(HandOver* h) { answer(h, kHandOverRefused); }

  // A launch of ours that the instance does not take is told so at once, and says so itself.
  void deliver(HandOver* h) {
    auto launch = decode_second_launch(h->received);
    answer(h, launch ? kHandOverReceived : kHandOverRefused);
    close_hand_over(h);
    if (!launch) return;
    // The callback may release this instance, which destroys the listener: nothing of it is
    // touched after the call.
    auto callback = on_second_instance;
    if (callback) callback(std::move(*launch));
  }
};

// ---- SingleInstance ----------------------------------------------------------------------------

std::unique_ptr<SingleInstance> SingleInstance::acquire(std::string_view identifier,
                                                        const SingleInstanceOptions& options) {
  std::unique_ptr<SingleInstance> self(new SingleInstance());
  self->reply_timeout_ms_ = options.reply_timeout_ms;
  if (!is_plain_name(identifier)) return self;
  const auto dir = instance_dir(identifier, options);
  if (!ensure_private_dir(dir)) return self;
  self->socket_path_ = dir / "socket";
  const auto addr = socket_address(self->socket_path_);
  if (!addr) return self;

  self->lock_fd_ = ::open((dir / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (self->lock_fd_ < 0) return self;

  const auto give_up = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(std::max(0, options.wait_for_instance_ms));
  for (bool first = true;; first = false) {
    if (!first) {
      if (std::chrono::steady_clock::now() >= give_up) {
        self->role_ = InstanceRole::Blocked;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(options.retry_interval_ms));
    }
    if (::flock(self->lock_fd_, LOCK_EX | LOCK_NB) == 0) {
      self->socket_fd_ = listen_at(self->socket_path_, *addr);
      if (self->socket_fd_ < 0) break;
      self->role_ = InstanceRole::Primary;
      return self;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    // Held by a running instance; it may still be on its way to listening, or be ending.
    const Connection connection = connect_to(*addr, std::max(1, options.reply_timeout_ms));
    if (connection.fd >= 0 || connection.not_taken) {
      // Not taken: the running instance does not answer; send() will say so.
      self->socket_fd_ = connection.fd;
      self->role_ = InstanceRole::Secondary;
      close_fd(self->lock_fd_);
      return self;
    }
  }
  self->release();
  return self;
}

SingleInstance::~SingleInstance() {
  release();
}

void SingleInstance::listen(std::function<void(SecondLaunch)> on_second_instance) {
  if (role_ != InstanceRole::Primary || socket_fd_ < 0) return;
  listener_.reset();
  auto listener = std::make_unique<Listener>();
  listener->on_second_instance = std::move(on_second_instance);
  listener->context.reset(g_main_context_ref_thread_default());
  listener->listen_fd = socket_fd_;
  listener->accept_watch = attach_fd_watch(listener->context.get(), socket_fd_,
                                           &Listener::on_acceptable, listener.get());
  listener_ = std::move(listener);
}

void SingleInstance::stop_taking_launches() {
  if (role_ != InstanceRole::Primary) return;
  // Launches under way are let go unanswered, and new ones find nobody listening.
  listener_.reset();
  close_fd(socket_fd_);
  if (lock_fd_ >= 0) ::unlink(socket_path_.c_str());
}

HandOverResult SingleInstance::send(const SecondLaunch& launch) {
  if (role_ != InstanceRole::Secondary || socket_fd_ < 0) return HandOverResult::NoAnswer;
  if (hand_over_refusal(launch)) {
    close_fd(socket_fd_);
    return HandOverResult::TooLarge;
  }
  const std::string message = encode_second_launch(launch);
  HandOverResult result = HandOverResult::NoAnswer;
  if (write_all(socket_fd_, message))
    result = wait_for_receipt(socket_fd_, reply_timeout_ms_);
  else if (errno != EAGAIN && errno != EWOULDBLOCK)
    result = HandOverResult::Refused;  // the connection was let go; a full one timed out
  close_fd(socket_fd_);
  return result;
}

void SingleInstance::release() {
  listener_.reset();
  close_fd(socket_fd_);
  // The socket file goes before the lock, so that it can never take a successor's socket with it.
  if (role_ == InstanceRole::Primary && lock_fd_ >= 0) ::unlink(socket_path_.c_str());
  close_fd(lock_fd_);
}

SecondLaunch SingleInstance::describe_launch(int argc, const char* const* argv) {
  SecondLaunch launch;
  for (int i = 0; i < argc; ++i) launch.args.emplace_back(argv[i] != nullptr ? argv[i] : "");
  std::error_code ec;
  launch.cwd = std::filesystem::current_path(ec).string();
  const char* startup_id = std::getenv("DESKTOP_STARTUP_ID");
  launch.startup_id = startup_id != nullptr ? startup_id : "";
  return launch;
}

}  // namespace platform
