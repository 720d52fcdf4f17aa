#pragma once
// One running instance per user. The first instance holds an flock on a lock file and listens on a
// Unix-domain socket beside it, in a folder of the user's runtime directory that only the user may
// enter; a later launch finds the lock taken, connects, hands over its arguments, working
// directory and startup-notification id, and ends. The lock goes with the process that held it,
// so a socket left behind by a crashed instance never keeps a new one from starting.
//
// The listener runs on the GLib main context that is the thread default when listen() is called
// (normally the main loop), so its callback runs on that thread. A peer is accepted only when the
// kernel vouches that it runs as the same user, and a message that is not exactly of the expected
// form is refused (the launch is told so); neither ends the process.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct SecondLaunch {
  std::vector<std::string> args;  // the whole argument list, the program's path first
  std::string cwd;                // the launch's working directory
  std::string startup_id;         // its DESKTOP_STARTUP_ID, empty when it had none

  // The arguments after the program's path; none when even the path is missing (a peer's message
  // may hold no argument at all).
  std::span<const std::string> arguments() const {
    if (args.empty()) return {};
    return std::span<const std::string>(args).subspan(1);
  }
  bool operator==(const SecondLaunch&) const = default;
};

enum class InstanceRole {
  Primary,    // this process is the running instance: call listen()
  Secondary,  // another instance holds the lock: call send(), then end
  Blocked,    // another instance holds the lock and neither takes launches nor lets go of it
              // within the wait: it is stuck starting or ending, and this launch can do nothing
  Failed,     // no usable runtime folder: the process runs on alone, without the hand-over
};

// What became of a hand-over.
enum class HandOverResult {
  Received,  // the running instance confirmed it
  Refused,   // it closed the connection unanswered: it has stopped taking launches, so it is
             // ending, and a new acquire() waits for its lock
  NoAnswer,  // nothing within the reply time: it is frozen or stopped
  TooLarge,  // not sent: more than a running instance takes (hand_over_refusal says what)
  Rejected,  // the running instance read it and refused it: it is not of the form it takes
};

struct SingleInstanceOptions {
  // Folder in which the instance folder is made; empty: $XDG_RUNTIME_DIR, or when that is unset
  // or unusable, the system's temporary folder.
  std::filesystem::path runtime_dir;
  // How long and how often a launch retries when the lock is held but nobody listens: the
  // running instance is still starting (it listens soon) or has stopped taking launches to end
  // (its lock comes free, and this launch becomes the running instance).
  int wait_for_instance_ms = 10000;
  int retry_interval_ms = 50;
  // How long a launch waits for the running instance to take its connection, its message and to
  // confirm the hand-over, each.
  int reply_timeout_ms = 3000;
};

class SingleInstance {
 public:
  // `identifier` names the instance folder (a reverse domain name); it must be a plain file name.
  static std::unique_ptr<SingleInstance> acquire(std::string_view identifier,
                                                 const SingleInstanceOptions& options = {});
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  InstanceRole role() const { return role_; }
  const std::filesystem::path& socket_path() const { return socket_path_; }

  // Primary: starts accepting second launches; `on_second_instance` is called once for each on
  // the thread that runs the main context.
  void listen(std::function<void(SecondLaunch)> on_second_instance);

  // Primary, once the program has decided to end: takes no more launches, so that they wait
  // for this instance to end instead of handing over to it. The lock is kept until release().
  void stop_taking_launches();

  // Secondary: hands `launch` to the running instance.
  HandOverResult send(const SecondLaunch& launch);

  // Lets go of the socket and the lock (the primary's socket file is removed). A restart in place
  // does not call it: the descriptors close on exec, so the exec itself lets go of the lock, and an
  // exec that fails leaves this process the running instance.
  void release();

  // The running instance's own view of a second launch, read from the process.
  static SecondLaunch describe_launch(int argc, const char* const* argv);

 private:
  struct Listener;
  SingleInstance() = default;

  InstanceRole role_ = InstanceRole::Failed;
  std::filesystem::path socket_path_;
  int lock_fd_ = -1;
  int socket_fd_ = -1;  // listening (primary) or connected (secondary)
  int reply_timeout_ms_ = 3000;
  std::unique_ptr<Listener> listener_;
};

// The wire form of a hand-over, shared by both sides: "TDI1", a 32-bit big-endian length of the
// rest, then the argument count and each argument, the working directory and the startup id,
// each text as a 32-bit big-endian length and its bytes.
std::string encode_second_launch(const SecondLaunch& launch);
// Decodes one complete message; refused when anything is out of place (magic, lengths, limits,
// bytes left over).
std::optional<SecondLaunch> decode_second_launch(std::string_view message);

// The byte with which the running instance confirms a hand-over.
inline constexpr char kHandOverReceived = '\x06';
// The byte with which it refuses one that it read but does not take.
inline constexpr char kHandOverRefused = '\x15';
// Largest message the running instance reads.
inline constexpr std::size_t kMaxHandOverBytes = 1 << 20;
// Most arguments (the program's path among them) that it takes.
inline constexpr std::uint32_t kMaxHandOverArgs = 4096;

// What of `launch` is more than a running instance takes, for the launch to say; none when it
// may be handed over.
std::optional<std::string> hand_over_refusal(const SecondLaunch& launch);

}  // namespace platform
