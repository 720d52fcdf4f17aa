#pragma once
// Writes a whole file so that a failure never leaves it half-written or emptied: the bytes go to a
// temporary file in the same folder, which is flushed to disk and then renamed over the target.
// Where a rename cannot stand in for the target, the file is written in place, once the room for
// the new bytes has been reserved.
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

namespace utils {

// How the file came to hold the bytes.
enum class WriteMethod {
  Replaced,  // a complete new file took the target's name; an existing target's mode was kept
  InPlace,   // the target itself was emptied and written
};

enum class WriteStage { Create, Write };

struct WriteFailure {
  WriteStage stage;
  // The system's text and code, as "Permission denied (os error 13)".
  std::string text;
};

// A symbolic link is followed to the file it names (a missing one is created there), which is
// replaced beside itself; the link stays as it was. In place, and not through a rename: a file
// that has other hard links, that is not a regular file or belongs to another user; a folder where
// no temporary file can be made (not writable); a rename that fails. A failed create leaves
// everything as it was; so does a failed write of the temporary file, and, in place, a lack of
// room for the new bytes (refused before anything is written). Only an in-place write that fails
// after its room was had (an I/O error) leaves what was written.
std::variant<WriteMethod, WriteFailure> write_file_safely(const std::filesystem::path& target,
                                                          std::string_view bytes);

// The error text for errno `code`: "No such file or directory (os error 2)".
std::string system_error_text(int code);

}  // namespace utils
