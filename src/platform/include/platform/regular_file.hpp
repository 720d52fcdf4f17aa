#pragma once
// Reading a file that the program finds by a fixed name (its settings, its theme choice, the
// system's release file, a language table). Whatever sits at such a name may be a pipe, a device
// or a folder: it is opened without waiting and read only when it is a regular file, so that no
// such thing can stall the thread that reads it.
#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace platform {

enum class FileReadProblem {
  None,
  Missing,     // nothing at the name (or a folder on the way is missing)
  NotRegular,  // a folder, a pipe, a device or a socket
  TooLarge,    // more than the caller's limit
  Unreadable,  // it could not be opened or read (rights, an I/O error)
};

struct FileRead {
  std::optional<std::string> text;  // the whole content, exactly when problem is None
  FileReadProblem problem = FileReadProblem::None;
  std::string why;  // what stopped the read, for a message; empty when it was read
};

// What a caller asks of the file beyond being regular, checked on the opened descriptor.
struct FileTrust {
  bool follow_links = true;  // false: a link at the name is refused (Unreadable)
  // Whether the file's owner and rights let it be used (a refused one is Unreadable); none: any.
  std::function<bool(const struct stat&)> accepts;
};

// Opens `file` with O_NONBLOCK, checks on the opened descriptor that it is a regular file of at
// most `max_bytes` (and what `trust` asks), and reads it whole.
FileRead read_regular_file(const std::filesystem::path& file, std::size_t max_bytes,
                           const FileTrust& trust = {});

// A certificate file (PEM) read whole, for a TLS client's trusted authorities; nothing when it is
// not a regular file or is larger than any real bundle.
std::optional<std::string> read_ca_file(const std::filesystem::path& file);

}  // namespace platform
